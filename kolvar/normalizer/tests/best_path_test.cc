// The normaliser's best path against OpenFst's own shortest path, on random
// machines with many equal weights (where the order states are served in
// decides the path), acyclic and cyclic, and on a long chain whose every
// state also reaches a far one.

#include "kolvar/normalizer/best_path.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fst/shortest-path.h>
#include <fst/vector-fst.h>

namespace tts::normalizer {
namespace {

using Arc = fst::StdArc;

// States in a shuffled order, so that only a search finds whether the
// machine is acyclic or in which order its states come.
fst::StdVectorFst random_machine(std::mt19937& random, int states, bool cyclic) {
  std::vector<int> id(states);
  for (int rank = 0; rank < states; ++rank) id[rank] = rank;
  std::shuffle(id.begin() + 1, id.end(), random);
  fst::StdVectorFst machine;
  for (int s = 0; s < states; ++s) machine.AddState();
  machine.SetStart(id[0]);
  std::uniform_int_distribution<int> weight(0, 2), label(1, 4), fan(1, 3), rank_of(0, states - 1);
  for (int rank = 0; rank < states; ++rank) {
    for (int n = fan(random); n > 0; --n) {
      int next = rank_of(random);
      if (!cyclic && next <= rank) next = rank + 1 + next % (states - rank);
      if (next >= states) continue;
      machine.AddArc(id[rank], Arc(label(random), label(random), static_cast<float>(weight(random)), id[next]));
    }
    if (weight(random) == 0) machine.SetFinal(id[rank], static_cast<float>(weight(random)));
  }
  return machine;
}

std::vector<Arc> arcs_of(const fst::StdVectorFst& path) {
  std::vector<Arc> arcs;
  for (fst::StateIterator<fst::StdVectorFst> states(path); !states.Done(); states.Next()) {
    for (fst::ArcIterator<fst::StdVectorFst> it(path, states.Value()); !it.Done(); it.Next()) arcs.push_back(it.Value());
  }
  return arcs;
}

std::string describe(const fst::StdVectorFst& path) {
  std::string text = "start " + std::to_string(path.Start()) + ":";
  for (const Arc& arc : arcs_of(path)) {
    text += " " + std::to_string(arc.ilabel) + "/" + std::to_string(arc.olabel) + "/" + std::to_string(arc.weight.Value()) +
            "->" + std::to_string(arc.nextstate);
  }
  return text;
}

TEST(BestPathTest, FindsOpenFstsPath) {
  std::mt19937 random(92);
  for (int round = 0; round < 400; ++round) {
    const bool cyclic = round % 4 == 3;
    fst::StdVectorFst machine = random_machine(random, 2 + round % 40, cyclic);
    // Where the machine's properties are known, OpenFst chooses its queue
    // from them: each third round computes them.
    if (round % 3 == 1) machine.Properties(fst::kFstProperties, true);
    fst::StdVectorFst expected;
    fst::ShortestPath(machine, &expected, 1, false, false, Arc::Weight::Zero(), fst::kNoStateId, 1e-6);
    EXPECT_EQ(describe(best_path(machine)), describe(expected)) << "round " << round << (cyclic ? ", cyclic" : "");
  }
}

// Every state of a chain of n also has an arc to the last state: a queue
// that looks for its next state at once scans on to the last one each time,
// n^2/2 steps; the path is the same.
TEST(BestPathTest, ChainReachingFarAhead) {
  fst::StdVectorFst machine;
  constexpr int kStates = 2000;
  for (int s = 0; s < kStates; ++s) machine.AddState();
  machine.SetStart(0);
  for (int s = 0; s + 1 < kStates; ++s) {
    machine.AddArc(s, Arc(1, 1, 1.0f, s + 1));
    if (s + 2 < kStates) machine.AddArc(s, Arc(2, 2, 5000.0f, kStates - 1));
  }
  machine.SetFinal(kStates - 1, 0.0f);
  fst::StdVectorFst expected;
  fst::ShortestPath(machine, &expected, 1, false, false, Arc::Weight::Zero(), fst::kNoStateId, 1e-6);
  EXPECT_EQ(describe(best_path(machine)), describe(expected));
  EXPECT_EQ(arcs_of(best_path(machine)).size(), size_t{kStates - 1});
}

}  // namespace
}  // namespace tts::normalizer
