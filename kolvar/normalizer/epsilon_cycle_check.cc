#include "kolvar/normalizer/epsilon_cycle_check.h"

#include <cstdint>
#include <deque>
#include <vector>

#include <fst/connect.h>
#include <fst/dfs-visit.h>

namespace tts::normalizer {

namespace {

using fst::StdArc;
using StateId = StdArc::StateId;

// A gain below the search's own convergence delta is not a cycle it follows.
constexpr double kDelta = 1e-6;

bool has_negative_epsilon_arc(const fst::Fst<StdArc>& grammar) {
  for (fst::StateIterator<fst::Fst<StdArc>> s(grammar); !s.Done(); s.Next()) {
    for (fst::ArcIterator<fst::Fst<StdArc>> a(grammar, s.Value()); !a.Done(); a.Next()) {
      if (a.Value().ilabel == 0 && a.Value().weight.Value() < 0) return true;
    }
  }
  return false;
}

// Any cycle among the parent links of a Bellman-Ford search weighs below
// zero: each link was set to a shorter distance than it holds now.
bool parents_have_cycle(const std::vector<StateId>& parent) {
  enum : uint8_t { kUnseen, kOnWalk, kDone };
  std::vector<uint8_t> mark(parent.size(), kUnseen);
  for (size_t first = 0; first < parent.size(); ++first) {
    StateId s = static_cast<StateId>(first);
    while (s != fst::kNoStateId && mark[s] == kUnseen) {
      mark[s] = kOnWalk;
      s = parent[s];
    }
    if (s != fst::kNoStateId && mark[s] == kOnWalk) return true;
    for (s = static_cast<StateId>(first); s != fst::kNoStateId && mark[s] == kOnWalk; s = parent[s]) mark[s] = kDone;
  }
  return false;
}

}  // namespace

bool has_negative_epsilon_cycle(const fst::Fst<StdArc>& grammar) {
  if (!has_negative_epsilon_arc(grammar)) return false;
  std::vector<StateId> scc;
  std::vector<bool> access, coaccess;
  uint64_t props = 0;
  fst::SccVisitor<StdArc> visitor(&scc, &access, &coaccess, &props);
  fst::DfsVisit(grammar, &visitor);
  const size_t states = scc.size();
  // A cycle lies inside one component; composition keeps only useful states.
  const auto on_cycle = [&](StateId s, const StdArc& arc) {
    const StateId t = arc.nextstate;
    return arc.ilabel == 0 && scc[s] == scc[t] && access[t] && coaccess[t];
  };
  // Every state starts at distance 0, as if from one source before them all.
  std::vector<double> distance(states, 0.0);
  std::vector<StateId> parent(states, fst::kNoStateId);
  std::vector<bool> queued(states, false);
  std::deque<StateId> queue;
  for (size_t s = 0; s < states; ++s) {
    if (access[s] && coaccess[s]) {
      queue.push_back(static_cast<StateId>(s));
      queued[s] = true;
    }
  }
  // The parent graph is examined every `states` relaxations, which keeps its
  // cost within that of the relaxations.
  size_t relaxations = 0;
  while (!queue.empty()) {
    const StateId s = queue.front();
    queue.pop_front();
    queued[s] = false;
    for (fst::ArcIterator<fst::Fst<StdArc>> a(grammar, s); !a.Done(); a.Next()) {
      const StdArc& arc = a.Value();
      if (!on_cycle(s, arc)) continue;
      const double reached = distance[s] + arc.weight.Value();
      if (reached >= distance[arc.nextstate] - kDelta) continue;
      distance[arc.nextstate] = reached;
      parent[arc.nextstate] = s;
      if (!queued[arc.nextstate]) {
        queue.push_back(arc.nextstate);
        queued[arc.nextstate] = true;
      }
      if (++relaxations % states == 0 && parents_have_cycle(parent)) return true;
    }
  }
  return parents_have_cycle(parent);
}

}  // namespace tts::normalizer
