/*
 * Splits UTF-8 text into words and single punctuation marks in two passes. The first drops
 * unwanted characters, turns white space into blanks and can put blanks around ideographs; the
 * result is then decomposed, and the second pass cuts it. Ideographs need no case of their own in
 * the second pass, because the added blanks already separate them.
 */
#include "kolvar/nlp_models/basic_tokenizer.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "kolvar/nlp/unicode_text.h"

namespace tts::nlp {

namespace {

char bert_category_letter(char32_t c) { return utf8proc_category_string(static_cast<utf8proc_int32_t>(c))[0]; }

// An error of the normaliser empties the text rather than passing on a half
// normalised one.
std::u32string nfd_of(const std::u32string& text) {
  const std::string utf8 = u32_to_utf8(text);
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STABLE));
  // The buffer is allocated by utf8proc with malloc; the owner frees it on each path out,
  // including a throw from the decoding below.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(out, &std::free);
  // With an empty text, tokenize returns no tokens.
  if (n < 0) return {};
  return utf8_to_u32(std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)));
}

}  // namespace

bool is_bert_control(char32_t c) {
  // These three are in the control category, so they must be excepted first; otherwise tokenize
  // would drop them and join the words on either side.
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return bert_category_letter(c) == 'C';
}

bool is_bert_whitespace(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' || c == U' ' || bert_category_letter(c) == 'Z';
}

bool is_bert_punctuation(char32_t c) {
  // The ASCII ranges also hold symbols such as "$", "+" and "^", whose category is not
  // punctuation, so "$5" becomes "$" and "5".
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return true;
  }
  return bert_category_letter(c) == 'P';
}

bool is_cjk_ideograph(char32_t c) {
  // Kana and Hangul syllables lie outside these ranges and stay joined like letters.
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

std::vector<std::string> BasicTokenizer::tokenize(const std::string& text) const {
  std::u32string cleaned;
  for (char32_t c : utf8_to_u32(text)) {
    // U+FFFD has a symbol category, so the control test alone would keep it.
    if (c == 0 || c == 0xFFFD || is_bert_control(c)) continue;
    if (is_bert_whitespace(c)) {
      cleaned += U' ';
    } else if (tokenize_chinese_chars_ && is_cjk_ideograph(c)) {
      cleaned += U' ';
      cleaned += c;
      cleaned += U' ';
    } else {
      cleaned += c;
    }
  }
  std::vector<std::string> tokens;
  std::u32string current;
  // Skipping an empty word keeps runs of blanks from producing empty tokens.
  auto flush = [&] {
    if (!current.empty()) tokens.push_back(u32_to_utf8(current));
    current.clear();
  };
  // Decomposition turns U+00E9 into "e" and U+0301; the mark is neither white space nor
  // punctuation, so it stays in the word.
  for (char32_t c : nfd_of(cleaned)) {
    if (is_bert_whitespace(c)) {
      flush();
    } else if (is_bert_punctuation(c)) {
      // The pending word goes out first to keep text order: "a,b" gives "a", "," and "b".
      flush();
      tokens.push_back(u32_to_utf8(std::u32string(1, c)));
    } else {
      current += c;
    }
  }
  // The last word may have no delimiter after it.
  flush();
  return tokens;
}

}  // namespace tts::nlp
