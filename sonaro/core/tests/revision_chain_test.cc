// The words a held copy shares with the latest of a row of revisions: each
// case follows revisions, holds one of them and asks what the latest shares
// with a stamp; the expected counts follow from the revisions by hand.

#include "sonaro/core/revision_chain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace sonaro {
namespace {

constexpr size_t kAll = std::numeric_limits<size_t>::max();

struct step_t {
  word_revision_t revision;  // followed; stamp 0 with `hold` set: hold the latest
  bool hold = false;
};

TEST(RevisionChain, SharesWhatEveryRevisionSinceTheHeldOneKept) {
  const step_t hold{{}, true};
  const struct {
    const char* name;
    std::vector<step_t> steps;
    uint64_t asked;
    size_t shared;
  } cases[] = {
      {"one revision of the held", {{{1, 0, 0}}, hold, {{2, 1, 5}}}, 1, 5},
      {"the fewest of a row", {{{1, 0, 0}}, hold, {{2, 1, 5}}, {{3, 2, 3}}, {{4, 3, 7}}}, 1, 3},
      {"nothing since the hold", {{{1, 0, 0}}, {{2, 1, 5}}, hold}, 2, kAll},
      {"another stamp than the held", {{{1, 0, 0}}, hold, {{2, 1, 5}}}, 2, 0},
      {"a revision of another", {{{1, 0, 0}}, hold, {{2, 1, 5}}, {{4, 3, 5}}}, 1, 0},
      {"an unknown revision between", {{{1, 0, 0}}, hold, {{2, 1, 5}}, {{0, 0, 0}}, {{3, 2, 5}}}, 1, 0},
      {"held anew after a gap", {{{1, 0, 0}}, hold, {{4, 3, 5}}, hold, {{5, 4, 2}}}, 4, 2},
      {"nothing held", {{{1, 0, 0}}, {{2, 1, 5}}}, 1, 0},
      {"stamp 0 asked", {{{0, 0, 0}}, hold, {{2, 0, 5}}}, 0, 0},
  };
  for (const auto& c : cases) {
    revision_chain_t chain;
    for (const step_t& s : c.steps) {
      if (s.hold) {
        chain.hold_latest();
      } else {
        chain.follow(s.revision);
      }
    }
    EXPECT_EQ(chain.shared_with(c.asked), c.shared) << c.name;
  }
}

}  // namespace
}  // namespace sonaro
