#pragma once

#include <fst/fst.h>
#include <fst/float-weight.h>

namespace tts::normalizer {

// True when the grammar has a cycle of arcs that read nothing and together
// weigh less than nothing, through states some input reaches and leaves to a
// final state. Composed with any text that reaches it, such a cycle makes
// the best path ever cheaper, so the shortest-path search never ends; cycles
// that read input are bounded by the text. Cost: O(states + arcs) when no
// input-epsilon arc weighs below zero; otherwise a Bellman-Ford search over
// those arcs that stops at the first cycle in its parent graph.
bool has_negative_epsilon_cycle(const fst::Fst<fst::StdArc>& grammar);

}  // namespace tts::normalizer
