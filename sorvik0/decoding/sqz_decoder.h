#pragma once
// The legacy squeeze network's decoder ("sqz_decoder"): the word-lattice
// search over the first component only, each frame an acoustic step and a
// word-end step pruned into records of their own. A word end earns a
// bonus, sentence ends are not scored, and the result is always the one
// best path, whose "</s>" entries end the segment of the word before them.
// Keeps its models through set_lm.

#include <string>
#include <vector>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class sqz_decoder_t : public lattice_decoder_t {
 public:
  static constexpr float kWordEndBonus = 0.5f;

  // Searches sources.front(); throws incorrect_use_exception for an empty
  // list or a first entry without model or tree.
  explicit sqz_decoder_t(const std::vector<decoder_source_t>& sources);

  std::string name() const override { return "sqz_decoder_t"; }
  // The block as given; the search adds no boost for additional words.
  void set_params(const decoder_params_t& params) override;
  void set_lm(const std::vector<decoder_source_t>&) override {}
  bool takes_lm_change() const override { return false; }
  void decode_frame(const std::vector<float>& row, int frame) override;
  // Exactly one hypothesis, without words when no path reaches the root;
  // its text is left empty. Word times are frame numbers.
  rec_result_t get_result(decoder_trace_t& trace) override;
  void get_result_into(rec_result_t& result, decoder_trace_t& trace) override;

 protected:
  int word_frame(int /*position*/, int number) const override { return number; }
  void word_end_step(const std::vector<float>& row, int frame);
  void best_path_hypothesis(rec_hypo_t& h);
};

SONARO_PROFILE_END
}  // namespace sonaro
