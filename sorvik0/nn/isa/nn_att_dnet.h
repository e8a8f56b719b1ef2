#pragma once
// The attention network: five networks of the model in one. An encoder
// turns the frames into E, a scorer gives each frame a log-probability of
// blank in its first column; the frames that score as non-blank keep
// themselves and both neighbours, further networks run over the kept
// frames, and an output network reads the kept frames joined with their
// scores.

#include <memory>
#include <vector>

#include "sorvik0/nn/isa/nn_dnet.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class att_dnet_t : public dnet_t {
 public:
  static constexpr int kParts = 5;

  // Resets the encoder, the scorer and the two networks over the kept frames.
  void reset() override;
  // Uses the options' mode (1: network 2 before network 3) and threshold.
  // Throws sonaro::incorrect_use_exception before set_caches has bound the
  // five networks.
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;
  // Exactly five network components, bound in order; another count throws
  // sonaro::incorrect_use_exception "att_dnet_t::set_caches! size not correct".
  bool set_caches(std::vector<std::shared_ptr<sonaro::model_component_t>> components) override;

 private:
  std::shared_ptr<sonaro::matrix_t> pass(std::shared_ptr<sonaro::matrix_t> input, sonaro::dnet_forward_opts_t opts);
  std::shared_ptr<dnet_t> parts[kParts];
};

// Which of T frames the attention network keeps, from the scorer's
// log-probabilities of blank: frame 0, every frame with 1 - exp(score) of
// at least `threshold`, and their neighbours.
std::vector<bool> att_kept_frames(const dense_matrix_t& scores, float threshold);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
