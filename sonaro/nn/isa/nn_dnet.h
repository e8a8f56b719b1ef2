#pragma once
// The network of one build: an ordered list of layer clones run over a block
// of frames. One network serves one stream on one thread. A long input to a
// stack whose every layer answers blocks as it would the whole input runs
// through the stack kBlockRows rows at a time: the layers' buffers then stay
// the size of a block, not of the utterance, and a pass touches few fresh pages.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_dense_result.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class dnet_t : public sonaro::dnet_base_t {
 public:
  // Enough rows for the products to run near full speed, few enough for
  // every layer's buffers to stay in the cache.
  static constexpr long kBlockRows = 256;

  dnet_t();

  void reset() override;
  int output_size() override;
  int input_size() override;
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;
  void set_options(std::string text) override;
  void set_threads(int count) override;
  bool set_model(std::shared_ptr<sonaro::model_component_t> component) override;
  int layer_output_size(int index) override;
  std::shared_ptr<sonaro::matrix_t> convert(std::shared_ptr<sonaro::matrix_t> m, int kind) override;
  bool set_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) override;

 private:
  // The bodies of set_layers, convert and forward.
  bool bind_clones(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates);
  std::shared_ptr<sonaro::matrix_t> convert_copy(std::shared_ptr<sonaro::matrix_t> m, int kind);
  std::shared_ptr<sonaro::matrix_t> run_layers(std::shared_ptr<sonaro::matrix_t> input,
                                               const sonaro::dnet_forward_opts_t& opts);
  bool runs_in_blocks(long rows, const sonaro::dnet_forward_opts_t& opts) const;
  std::shared_ptr<sonaro::matrix_t> run_blocks(const sonaro::matrix_t& input, const sonaro::dnet_forward_opts_t& opts);
  // Every layer once over x.
  const dense_matrix_t& run_stack(const dense_matrix_t& x, sonaro::layer_forward_ctx_t& ctx);
  // s as the caller asked for it; a dense s is handed on without a copy.
  std::shared_ptr<sonaro::matrix_t> result(const dense_matrix_t& x, const dense_matrix_t& s,
                                           const sonaro::dnet_forward_opts_t& opts);

  std::vector<std::shared_ptr<nn_arch_forward_layer_t>> layers;
  std::shared_ptr<dnet_matrix_t> table;
  // What a storing residual layer passes on; kept between calls so that a
  // block of the same size as the last reuses its pages.
  dense_matrix_t stored;
  dense_matrix_t block_input;  // one block of a long input
  dense_result_t dense;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
