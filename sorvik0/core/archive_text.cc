/*
 * Flattens a text member of an archive into a single line, reading it line by line.
 */
#include "sorvik0/core/archive_text.h"

#include "sonaro/core/zarc_map.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

std::string read_archive_text(const std::string& archive_path, const std::string& entry_name) {
  sonaro::zarc_map_t archives;
  const sonaro::iof_t reader = archives.open_file(archive_path, entry_name, sonaro::member_kind_t::reference_text);
  if (!reader || !reader->is_open()) return {};
  static const char* const kBlank = " \t\r\n";
  std::string text;
  std::string line;
  while (!reader->eof()) {
    // getline at the end answers an empty line and sets eof.
    reader->getline(line, '\n');
    // Searching from the end first settles blank lines: past the check a non-blank character
    // exists, so `first` is valid too. For " ab " first is 1, last is 2, and two characters are
    // kept.
    const size_t last = line.find_last_not_of(kBlank);
    if (last == std::string::npos) continue;
    const size_t first = line.find_first_not_of(kBlank);
    text += line.substr(first, last - first + 1);
    text += ' ';
  }
  return text;
}

SONARO_PROFILE_END
}  // namespace sorvik0
