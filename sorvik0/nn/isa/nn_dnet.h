#pragma once
// The legacy generation's network of one build: its layer list run over a
// block of frames with the legacy options ("flip", "iflip": layers whose
// output or input runs reversed in time; "multithread_pass", "lstm_fade":
// handed to the layers) and the legacy skip connections, whose residual
// layers work on the frames kept by the most recent "store" layer. Every
// call is a whole block: layers that hold frames back give them out at its
// end. The attention, squeeze and word-confidence networks derive from it.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_dense_result.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class dnet_t : public sonaro::dnet_base_t {
 public:
  dnet_t();

  void reset() override;
  int output_size() override;
  int input_size() override;
  // Throws sonaro::incorrect_use_exception without layers and
  // sonaro::runtime_exception on an input the layers cannot take; the
  // caller's matrix is never changed.
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;
  // An unknown key logs "DNET_T: unrecognized param '<k>' in '<text>'" and
  // throws sonaro::incorrect_use_exception; a flip index outside its declared
  // range (nn_dnet_settings.h) throws sonaro::runtime_exception naming it.
  void set_options(std::string text) override;
  void set_threads(int count) override;
  bool set_caches(std::vector<std::shared_ptr<sonaro::model_component_t>> components) override;  // true
  bool set_model(std::shared_ptr<sonaro::model_component_t> component) override;
  int layer_output_size(int index) override;
  std::shared_ptr<sonaro::matrix_t> convert(std::shared_ptr<sonaro::matrix_t> m, int kind) override;
  bool set_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) override;

 protected:
  // This network's own layers over x, with the options' layer argument.
  const dense_matrix_t& run_layers(const dense_matrix_t& x, int32_t layer_arg);
  // The input as this build's dense matrix.
  const dense_matrix_t& dense_input(const std::shared_ptr<sonaro::matrix_t>& input,
                                    std::shared_ptr<sonaro::matrix_t>& holder);

 private:
  std::shared_ptr<sonaro::matrix_t> run(std::shared_ptr<sonaro::matrix_t> input,
                                        const sonaro::dnet_forward_opts_t& opts);
  // The frames of *s reversed in time, in one of the network's buffers.
  const dense_matrix_t* reversed(const dense_matrix_t* s);

  layer_list_t layers;
  std::unordered_set<int> flip;   // layers whose output is reversed
  std::unordered_set<int> iflip;  // layers whose input is reversed
  dense_matrix_t input_turned;    // the network's input reversed
  dense_matrix_t turned[2];       // reversed layer frames, used in turn
  int next_turned = 0;
  dense_result_t dense;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
