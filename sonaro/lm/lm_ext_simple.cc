/*
 * Fills a sorted map from one word-list member of a model archive, then answers lookups from that
 * map alone. Keys and queries are upper-cased by the same function, so matching ignores case.
 */
#include "sonaro/lm/lm_ext_simple.h"

#include <utility>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/text/text_strip_punctuation.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lm_ext_simple_t::lm_ext_simple_t(std::string path, std::string file) {
  zarc_map_t registry;
  const iof_t in = registry.open_file(path, file, member_kind_t::word_list);
  if (!in || !in->is_open()) {
    SONARO_LOG(LOG_INFO) << "EXT DICT: WARNING Dict file not found: " << file;
    return;
  }
  std::string line;
  while (!in->eof()) {
    in->getline(line, '\n');
    if (line.empty()) continue;
    std::vector<std::string> columns = split_string(line, "\t");
    if (columns.size() < 2) continue;
    utf8_to_upper(columns[0]);
    words[columns[0]] = std::move(columns[1]);
  }
  SONARO_LOG(LOG_INFO) << "EXT DICT: " << file << " is ready. Words count: " << words.size();
}

word_transform_t lm_ext_simple_t::transcribe(std::string word) {
  // The key is a copy, so the result carries the word as the caller wrote it.
  std::string key = word;
  utf8_to_upper(key);
  strip_punctuation(key, true);
  const auto it = words.find(key);
  // Callers test the code, not the parts: 0 tells them to go on to other transformations although
  // parts holds the word.
  if (it == words.end()) return {word, {word}, 0};
  return {std::move(word), {it->second}, -1};
}

SONARO_PROFILE_END
}  // namespace sonaro
