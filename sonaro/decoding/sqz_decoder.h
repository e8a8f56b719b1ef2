#pragma once
// The two-step decoder ("sqz_decoder"): the word-lattice search with each
// network frame split into an acoustic step and a language-model step, each
// pruned into its own trace frame carrying the same frame number, so word
// and sentence ends cost no blank frame.

#include "sonaro/core/current_generation_only.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/make_sqz_decoder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class sqz_decoder_t : public lattice_decoder_t {
 public:
  using lattice_decoder_t::lattice_decoder_t;

  std::string name() const override { return "sqz_decoder_t"; }
  void decode_frame(const std::vector<float>& row, int frame) override;

 protected:
  int word_frame(int /*position*/, int number) const override { return number; }
  void lm_step(const std::vector<float>& row, int frame);
};

SONARO_PROFILE_END
}  // namespace sonaro
