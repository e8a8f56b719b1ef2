#include "sonaro/decoding/sentence_format.h"

#include <cctype>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// The first letter of a word of two bytes or more in capitals: the Russian
// small letters by their UTF-8 pairs, anything else by the C library.
void capitalise(std::string& word) {
  if (word.size() < 2) return;
  const auto lead = static_cast<unsigned char>(word[0]);
  const auto next = static_cast<unsigned char>(word[1]);
  if (lead == 0xD0) {
    if (next >= 0xB0 && next <= 0xBF) word[1] = static_cast<char>(next - 0x20);
  } else if (lead == 0xD1) {
    if (next >= 0x80 && next <= 0x8F) {
      word[0] = static_cast<char>(0xD0);
      word[1] = static_cast<char>(next + 0x20);
    } else if (next == 0x91) {
      word[0] = static_cast<char>(0xD0);
      word[1] = static_cast<char>(0x81);
    }
  } else {
    word[0] = static_cast<char>(std::toupper(lead));
  }
}

// Takes a closing mark off the word; '.' when it has none.
char take_mark(std::string& word) {
  if (!word.empty()) {
    const char last = word.back();
    if (last == '.' || last == '!' || last == '?') {
      word.pop_back();
      return last;
    }
  }
  return '.';
}

void format_hypothesis(rec_hypo_t& h, int split_mode, bool final) {
  h.text.clear();
  bool capital = split_mode == 1 || split_mode == 2;
  char mark = '.';
  for (rec_word_t& w : h.words) {
    if (capital) {
      capital = false;
      capitalise(w.word);
    }
    mark = take_mark(w.word);
    if (split_mode == 2 && w.segment_end) {
      w.word += mark;
      capital = true;
    }
    h.text += w.word;
    h.text += ' ';
  }
  if (!h.text.empty()) h.text.pop_back();
  if (split_mode == 1 && final && !h.words.empty()) {
    h.words.back().word += mark;
    h.text += mark;
  }
}

}  // namespace

int split_mode_of(const std::string& text) {
  if (text == "NO_SPLIT") return 0;
  if (text == "VAD") return 1;
  return 2;
}

void format_sentences(std::vector<rec_hypo_t>& hypotheses, int split_mode, bool final) {
  for (rec_hypo_t& h : hypotheses) format_hypothesis(h, split_mode, final);
}

SONARO_PROFILE_END
}  // namespace sonaro
