#pragma once

#include <cstddef>

namespace tts::normalizer {

// True when `data` is laid out as a vector grammar with standard arcs whose
// every count and length fits in the bytes that follow it. OpenFst's reader
// takes those counts on trust: a length in the header makes it read byte by
// byte for billions of iterations, and a state or arc count makes it reserve
// memory for that many before reading one. Whether the states, arcs and
// stated properties make sense is left to OpenFst's own verification.
bool has_sound_grammar_layout(const char* data, size_t size);

}  // namespace tts::normalizer
