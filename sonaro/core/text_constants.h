#pragma once
// Constants shared by the engine's text handling: the punctuation set, the
// special tokens of the subword dictionary and one pseudo-random generator.
// Built on first use, destroyed when the library is unloaded. The set and
// the texts never change and may be read from any thread.

#include <mutex>
#include <random>
#include <string>
#include <unordered_set>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// . _ ' " , ! ? ; : ` (the hyphen is not among them).
const std::unordered_set<char>& punctuation_set();

const std::string& bos_token();  // "<BOS>"
const std::string& eos_token();  // "<EOS>"
const std::string& pad_token();  // "<PAD>"
const std::string& unk_token();  // "<UNK>"

// A std::mt19937 in its default state (seed 5489), never reseeded. It has
// no lock of its own: callers that may draw concurrently hold
// shared_random_mutex() while they draw.
std::mt19937& shared_random_generator();
std::mutex& shared_random_mutex();

// Erases every punctuation character, scanning from the end; with
// `stop_at_kept` only the trailing run goes (the scan stops at the first
// character that is not punctuation).
void remove_punctuation(std::string& text, bool stop_at_kept);

SONARO_PROFILE_END
}  // namespace sonaro
