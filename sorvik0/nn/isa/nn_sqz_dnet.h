#pragma once
// The squeeze network: drops the frames that repeat their predecessor. An
// inner network gives a vector per frame; a frame whose vector is not
// similar enough to the previous frame's is marked, and the marked frames
// keep themselves and two neighbours on either side. The answer is the kept
// input frames.

#include <memory>
#include <vector>

#include "sorvik0/nn/isa/nn_dnet.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class sqz_dnet_t : public dnet_t {
 public:
  void reset() override;
  // Uses the options' threshold; answers this build's dense matrix. Throws
  // sonaro::incorrect_use_exception before set_model.
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;
  // Binds a new inner network to the component.
  bool set_model(std::shared_ptr<sonaro::model_component_t> component) override;

 private:
  std::shared_ptr<sonaro::matrix_t> pass(std::shared_ptr<sonaro::matrix_t> input, sonaro::dnet_forward_opts_t opts);
  std::shared_ptr<dnet_t> inner;
};

// Which frames the squeeze network keeps, from the inner network's vectors.
std::vector<bool> sqz_kept_frames(const dense_matrix_t& vectors, float threshold);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
