// The legacy word-lattice, squeeze and light decoders through frames that
// no token passes within the beam (the cases of
// sonaro/decoding/tests/support/collapse_cases.h): what was recognised
// before such a frame stays in the result, what follows is added to it,
// and the trace stays whole, its score offsets finite.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/tests/support/collapse_cases.h"
#include "sorvik0/decoding/sqz_decoder.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using namespace decoding_test;

std::unique_ptr<decoder_base_t> make_decoder(const std::string& kind) {
  const std::vector<decoder_source_t> sources{legacy_test::search_model()};
  if (kind == "sqz") return std::make_unique<sqz_decoder_t>(sources);
  return std::make_unique<lattice_decoder_t>(sources);
}

TEST(LegacyCollapse, WordsBeforeAndAfterAFrameNothingPassesAreKept) {
  for (const std::string kind : {"lattice", "sqz"}) {
    for (const collapse_case_t& c : collapse_cases()) {
      const std::string where = kind + ", " + c.name;
      auto dec = make_decoder(kind);
      rec_result_t r;
      decoder_trace_t trace;
      // Words, not text: the squeeze decoder leaves that to the stream decoder.
      expect_collapse_case_kept(*dec, c, where, r, trace);
      for (size_t d = 0; d < trace.frames.size(); ++d) {
        EXPECT_TRUE(std::isfinite(trace.frames[d]->score_offset)) << where << ": frame " << d;
      }
    }
  }
}

TEST(LegacyCollapse, LightDecoderGoesOnThroughAFrameNothingPasses) {
  expect_light_collapse_cases_kept();
}

}  // namespace
}  // namespace sonaro
