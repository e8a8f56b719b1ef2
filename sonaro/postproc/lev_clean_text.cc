#include "sonaro/postproc/lev_clean_text.h"

#include <array>
#include <string_view>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

#if !SONARO_LEGACY

// The marks are multi-byte and never overlap, so replacing each in turn
// equals one pass over their alternatives.
void blank_wide_marks(std::string& text) {
  static constexpr std::array<std::string_view, 5> marks = {"–", "—", "«", "»", "…"};
  for (std::string_view mark : marks) {
    for (size_t pos = text.find(mark); pos != std::string::npos; pos = text.find(mark, pos + 1)) {
      text.replace(pos, mark.size(), " ");
    }
  }
}
#endif

}  // namespace

void lev_clean_text(std::string& text, lev_text_mode mode) {
#if SONARO_LEGACY
  // The legacy cleaning has no wide marks and treats both texts alike.
  mode = lev_text_mode::reference;
#else
  blank_wide_marks(text);
#endif
  std::string out;
  out.reserve(text.size());
  bool keep = true;
  auto emit = [&](char c) {
    if (!keep) return;
    if (c == ' ' && out.empty()) return;
    out.push_back(c);
  };
  for (char c : text) {
    switch (c) {
      case ' ':
        keep = true;
        emit(' ');
        break;
      case '#':
      case ':':
        if (mode == lev_text_mode::hypothesis) {
          emit(' ');
        } else {
          keep = false;
        }
        break;
      case '\t':
      case '\n':
#if !SONARO_LEGACY
      case '-':
#endif
      case '.':
      case ',':
      case '?':
      case '!':
        emit(' ');
        break;
      case '<':
        keep = false;
        break;
      case '>':
        keep = true;
        break;
      default:
        emit(c);
    }
  }
  text = std::move(out);
}

SONARO_PROFILE_END
}  // namespace sonaro
