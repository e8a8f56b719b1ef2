#pragma once
// The light decoder ("light"): phrase spotting over components of
// additional words with the first one's stop words as filler, scored by the
// trees' look-ahead weights alone. Keeps no trace; reports the words it has
// detected since the previous get_result.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/decoding/decoder_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct light_lm_t {
  std::shared_ptr<lm_base_t> lm;
  std::shared_ptr<lextree_t> lextree;
  int kind = 0;
};

struct light_token_t {
  int32_t node = 0;
  float score = 0.0f;
  int32_t start = 0;   // frame at which its current word began
  int32_t word = -1;   // word ending at its node, -1 otherwise
  int16_t symbol = -1; // -1 after blank
  int16_t lm_index = 0;
  float acoustic = 0.0f;  // network scores collected since the token's line began
};

struct light_detection_t {
  int32_t word = 0;
  float score = 0.0f;  // relative to its frame's best
  int32_t start = 0;
  int32_t end = 0;
  int16_t lm_index = 0;
  float acoustic = 0.0f;
};

class light_decoder_t : public decoder_base_t {
 public:
  // Throws incorrect_use_exception for an empty list, a base component or a
  // first component without stop words.
  explicit light_decoder_t(const std::vector<decoder_source_t>& sources);

  std::string name() const override { return "light_decoder_t"; }
  void set_params(const decoder_params_t& params) override;
  void set_lm(const std::vector<decoder_source_t>&) override {}
  bool takes_lm_change() const override { return false; }
  void reset() override { restart(false); }
  void restart(bool keep_context) override;
  void decode_frame(const std::vector<float>& row, int frame) override;
  // One hypothesis of the detections in end order (none: no words); `trace`
  // is left as it is.
  rec_result_t get_result(decoder_trace_t& trace) override;

 private:
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  void add_if(const light_token_t& t) {
    if (t.score >= threshold_ && t.score > -kInf) candidates_.push_back(t);
  }
  // The frame's candidates from every token, on the adjusted row.
  void make_candidates(float blank, int frame);
  void prune_and_detect(int frame);

  std::vector<light_lm_t> lms_;
  std::vector<light_token_t> tokens_;
  std::vector<light_token_t> candidates_;
  std::vector<light_detection_t> detections_;
  decoder_params_t params_;
  float raw_best_ = -kInf;
  float threshold_ = -kInf;
  int blank_id_ = 0;
  int last_end_ = -1;
  int max_symbol_ = 0;
  std::vector<float> adjusted_;  // the row with the non-best penalty
};

SONARO_PROFILE_END
}  // namespace sonaro
