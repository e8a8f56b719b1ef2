// The legacy lattice processor's best path over the trace of a legacy
// word-lattice decode through a frame that no token passes within the beam
// (sonaro/decoding/tests/support/collapse_cases.h): the trace stays whole,
// so the lattice holds every word of the best path, before the frame and
// after it, and nothing is logged as a broken trace.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/tests/support/collapse_cases.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"
#include "sorvik0/post/lattice_builder.h"

namespace sonaro {
namespace {

using namespace decoding_test;

TEST(LegacyLatticeAfterCollapse, BestPathHoldsTheWordsAroundTheFrame) {
  const decoder_source_t source = legacy_test::search_model();
  const std::vector<std::shared_ptr<lm_base_t>> models{source.lm};
  for (const collapse_case_t& c : collapse_cases()) {
    lattice_decoder_t dec({source});
    rec_result_t r;
    decoder_trace_t trace;
    decode_collapse_case(dec, c, r, trace);
    scoped_log_t log;
    lattice_builder_t builder(trace, models, lattice_settings_t{});
    const lattice_t lattice = builder.build();
    std::string best;
    for (const auto& list : lattice) {
      for (const rec_alternative_t& a : list) {
        if (a.best_path) best += (best.empty() ? "" : " ") + a.text;
      }
    }
    EXPECT_EQ(best, c.words) << c.name;
    EXPECT_FALSE(log.capture->has("leaves the trace")) << c.name;
  }
}

}  // namespace
}  // namespace sonaro
