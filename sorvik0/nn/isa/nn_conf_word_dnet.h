#pragma once
// The word-confidence network: each input row holds three score vectors of
// one word (c, d, e, b values each); the network's layers run over the
// feature row [c, d, e, c*e, |c-e|, d*e, |d-e|] of the vectors normalised to
// ten times their share of their sum, with element 0 of each cleared.

#include <memory>
#include <vector>

#include "sorvik0/nn/isa/nn_dnet.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class conf_word_dnet_t : public dnet_t {
 public:
  // The caller's options are not used; answers rows. Throws
  // sonaro::runtime_exception for rows of fewer than three values.
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;

 private:
  std::shared_ptr<sonaro::matrix_t> pass(std::shared_ptr<sonaro::matrix_t> input, sonaro::dnet_forward_opts_t opts);
};

// The feature row of one input row of 3 x b values (more are ignored).
void conf_word_features(const float* row, long b, float* features);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
