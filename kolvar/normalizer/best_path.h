#pragma once

#include <fst/vector-fst.h>

namespace tts::normalizer {

// The path fst::ShortestPath finds for one best path (delta 1e-6), state by
// state the same, in time linear in the machine. OpenFst picks a queue in
// topological order for an acyclic machine; that queue looks for its next
// state as soon as one leaves, so each nearer state queued after it has it
// scan again up to the farthest one queued: 100,000 digits through the
// bundled tagger cost 1.5 s of that scanning, growing with the square. The
// queue here looks only when asked for the next state, and only forward.
// A cyclic or unweighted machine gets OpenFst's own choice.
fst::StdVectorFst best_path(const fst::StdVectorFst& machine);

}  // namespace tts::normalizer
