#include "sonaro/core/quoted_value.h"

#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string quoted_value(std::string_view text) {
  if (text.size() <= kQuotedValueBytes) return "\"" + visible_text(text) + "\"";
  constexpr std::size_t kShown = 64;
  std::size_t cut = kShown;
  // Back off continuation bytes so the start stays valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + visible_text(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

SONARO_PROFILE_END
}  // namespace sonaro
