// Trace records are reused across utterances, but never one that a handed
// out result still shares.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "sonaro/decoding/frame_pool.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

// Checks from two sides that trace records are recycled only when nobody else holds them: through
// a decoder run over several utterances, and on the pool alone. Both compare record addresses,
// which works because the shared records stay alive and their addresses cannot be handed out
// again. The rows are valid log-probabilities, 0.9 + 5 * 0.02 = 1, for a peak from 0 to 5.
std::vector<float> pool_row(int peak) {
  std::vector<float> row(6, std::log(0.02f));
  row[static_cast<size_t>(peak)] = std::log(0.9f);
  return row;
}

// Holds values rather than a pointer, since a second pointer would compare the record with itself
// and would also count as a share.
struct frame_copy_t {
  int frame;
  std::vector<float> scores;
  std::vector<float> token_scores;
};

frame_copy_t copy_frame(const frame_data_t& f) {
  frame_copy_t c{f.frame, f.scores, {}};
  for (const auto& t : f.tokens) c.token_scores.push_back(t.score);
  return c;
}

TEST(FramePool, SharedRecordsAreNeverReused) {
  decoder_params_t p;
  p.max_tokens = 30000;
  p.beam = 1000.0f;
  p.lm_scale = 1.0f;
  lattice_decoder_t dec({search_source()});
  dec.set_params(p);
  dec.reset();
  for (int t = 0; t < 5; ++t) dec.decode_frame(pool_row(t % 3), t);
  auto kept = std::make_unique<decoder_trace_t>();
  dec.get_result(*kept);
  std::vector<frame_copy_t> before;
  for (const auto& f : kept->frames) before.push_back(copy_frame(*f));
  std::set<const frame_data_t*> held;
  for (const auto& f : kept->frames) held.insert(f.get());

  dec.reset();
  // Other peaks and frame numbers from 100 make any overwriting of the kept records visible.
  for (int t = 0; t < 5; ++t) dec.decode_frame(pool_row(5 - t), 100 + t);
  for (const auto& f : dec.trace().frames) EXPECT_EQ(held.count(f.get()), 0u);
  ASSERT_EQ(kept->frames.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    const frame_copy_t now = copy_frame(*kept->frames[i]);
    EXPECT_EQ(now.frame, before[i].frame) << i;
    EXPECT_EQ(now.scores, before[i].scores) << i;
    EXPECT_EQ(now.token_scores, before[i].token_scores) << i;
  }

  // Records nobody else holds serve the next utterance.
  std::set<const frame_data_t*> second;
  for (const auto& f : dec.trace().frames) second.insert(f.get());
  // The set holds bare addresses, so it does not keep these records from being reused.
  dec.reset();
  for (int t = 0; t < 3; ++t) dec.decode_frame(pool_row(t), t);
  for (const auto& f : dec.trace().frames) EXPECT_EQ(second.count(f.get()), 1u) << "fresh record";
}

TEST(FramePool, KeepsOnlyUnsharedRecordsAndEmptiesTheList) {
  frame_pool_t pool;
  std::vector<std::shared_ptr<frame_data_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(pool.take());
  const std::shared_ptr<frame_data_t> shared = frames[1];
  // An empty entry must be skipped: of five entries only records 0, 2 and 3 become idle.
  frames.push_back(nullptr);
  pool.give_back(frames);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(pool.idle(), 3u);
  std::set<frame_data_t*> got;
  // Three idle records cannot serve four takes, so the last one shows whether the shared record
  // slips out.
  for (int i = 0; i < 4; ++i) got.insert(pool.take().get());
  EXPECT_EQ(got.count(shared.get()), 0u);
}

}  // namespace
}  // namespace sonaro
