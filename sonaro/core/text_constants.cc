/*
 * Hands out shared objects by reference from function-local statics, which C++ initialises once
 * even when threads race for the first call. remove_punctuation tests bytes against a flag table
 * filled from punctuation_set(), so a change to the set reaches it without further edits. The
 * random generator and its mutex are separate, and locking is left to whoever draws.
 */
#include "sonaro/core/text_constants.h"

#include <algorithm>
#include <array>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

const std::unordered_set<char>& punctuation_set() {
  static const std::unordered_set<char> set = [] {
    std::unordered_set<char> s;
    for (char c : {'.', '_', '\'', '"', ',', '!', '?', ';', ':', '`'}) s.insert(c);
    return s;
  }();
  return set;
}

const std::string& bos_token() {
  static const std::string text = "<BOS>";
  return text;
}
const std::string& eos_token() {
  static const std::string text = "<EOS>";
  return text;
}
const std::string& pad_token() {
  static const std::string text = "<PAD>";
  return text;
}
const std::string& unk_token() {
  static const std::string text = "<UNK>";
  return text;
}

std::mt19937& shared_random_generator() {
  static std::mt19937 generator;
  return generator;
}

std::mutex& shared_random_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

// The set as one flag per byte value: texts are scanned on every message.
const std::array<bool, 256>& punctuation_table() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    for (const char c : punctuation_set()) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  return table;
}

}  // namespace

// For "a,b?!" the result is "a,b" with stop_at_kept and "ab" without it. Text made up of
// punctuation alone ends up empty either way.
void remove_punctuation(std::string& text, bool stop_at_kept) {
  const auto& table = punctuation_table();
  // Where char is signed, the UTF-8 byte 0xD0 is -48; the cast turns it into index 208 instead of
  // one before the table.
  const auto is_punctuation = [&table](char c) { return table[static_cast<unsigned char>(c)]; };
  if (stop_at_kept) {
    while (!text.empty() && is_punctuation(text.back())) text.pop_back();
    return;
  }
  std::erase_if(text, is_punctuation);
}

SONARO_PROFILE_END
}  // namespace sonaro
