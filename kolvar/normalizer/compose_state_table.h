#pragma once

#include <cstddef>
#include <cstdint>

#include <fst/compose.h>

namespace tts::normalizer {

// OpenFst's default composition, with one change: the hash of its state
// tuples. OpenFst's own hash adds the first state (the byte of the sentence)
// to 7,853 times the second, so a sentence longer than 7,853 bytes has tuples
// that share a value with tuples that many bytes on, and every lookup
// compares more of them as the sentence grows: a token of 100,000 digits
// through the bundled verbaliser makes 5,100,045 tuples with 1,087,015
// distinct values. Here the second state and the filter state take the high
// 32 bits, so no two tuples share a value (for grammars below 2^30 states and
// the sequence filter's two states), and the first state still adds in the
// low bits, keeping the lookups of neighbouring bytes in neighbouring buckets
// as OpenFst's does. Only lookups change: the machine built, and its state
// numbers, are OpenFst's own.
struct ComposeStateHash {
  template <class Tuple>
  size_t operator()(const Tuple& tuple) const {
    const uint64_t rest = uint64_t{static_cast<uint32_t>(tuple.StateId2())} * 4 + tuple.GetFilterState().Hash();
    return static_cast<uint32_t>(tuple.StateId1()) + (rest << 32);
  }
};

using ComposeMatcher = fst::Matcher<fst::Fst<fst::StdArc>>;
using ComposeFilter = fst::SequenceComposeFilter<ComposeMatcher>;
using ComposeStateTuple = fst::DefaultComposeStateTuple<fst::StdArc::StateId, ComposeFilter::FilterState>;
using ComposeStateTable = fst::GenericComposeStateTable<fst::StdArc, ComposeFilter::FilterState, ComposeStateTuple,
                                                        fst::CompactHashStateTable<ComposeStateTuple, ComposeStateHash>>;
using ComposeOptions = fst::ComposeFstOptions<fst::StdArc, ComposeMatcher, ComposeFilter, ComposeStateTable>;

}  // namespace tts::normalizer
