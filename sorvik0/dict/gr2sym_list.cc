#include "sorvik0/dict/gr2sym_list.h"

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sorvik0/dict/utf16_units.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::shared_ptr<gr2sym_list_t> read_gr2sym_list(const iof_t& reader) {
  auto list = std::make_shared<gr2sym_list_t>();
  if (!reader || !reader->is_open()) return list;  // nothing to read: already at its end
  std::string line;
  while (!reader->eof()) {
    reader->getline(line, '\n');
    if (line.empty()) continue;
    const std::vector<std::string> fields = split_string(line, " \t");
    if (fields.size() != 2) {
      SONARO_LOG(LOG_ERROR) << "Incorrect gr2sym file.";
      return nullptr;
    }
    const std::u16string grapheme = utf8_to_utf16(fields[0]);
    // A grapheme of two code units would be keyed by half of it.
    if (grapheme.empty() || (grapheme[0] >= 0xD800 && grapheme[0] <= 0xDFFF)) {
      SONARO_LOG(LOG_ERROR) << "Incorrect gr2sym file.";
      return nullptr;
    }
    list->emplace_back(grapheme[0], fields[1]);
  }
  return list;
}

SONARO_PROFILE_END
}  // namespace sonaro
