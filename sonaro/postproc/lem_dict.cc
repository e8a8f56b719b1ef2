/*
 * Fills a map from one archive member and answers lookups from it. Words are upper-cased both on
 * loading and on lookup, so the two sides meet in one spelling.
 */
#include "sonaro/postproc/lem_dict.h"

#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool lem_dict::load(const std::string& path, const std::string& file) {
  // Cleared before the open, so a failed reload leaves no entries of the earlier table.
  lemmas_.clear();
  zarc_map_t registry;
  iof_t reader = registry.open_file(path, file, member_kind_t::lemmas);
  if (!reader || !reader->is_open()) return false;
  std::string line;
  std::vector<std::string> fields;
  while (!reader->eof()) {
    reader->getline(line, '\n');
    if (split_string_into(line, fields, " \t") < 2) continue;
    utf8_to_upper(fields[0]);
    utf8_to_upper(fields[1]);
#if SONARO_LEGACY
    lemmas_.insert_or_assign(std::move(fields[0]), std::move(fields[1]));
#else
    // emplace leaves an existing key alone: after "a b", a line "A c" changes nothing.
    lemmas_.emplace(std::move(fields[0]), std::move(fields[1]));
#endif
  }
  SONARO_LOG(LOG_INFO) << "Lem dict is loaded";
  return true;
}

std::string lem_dict::lookup(std::string word) const {
  utf8_to_upper(word);
  if (auto found = lemmas_.find(word); found != lemmas_.end()) return found->second;
  return word;
}

SONARO_PROFILE_END
}  // namespace sonaro
