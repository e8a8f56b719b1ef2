/*
 * Turns a comma-separated configuration value into language ids, kept in the order the tags are
 * written.
 */
#include "sonaro/lm/lm_ext_lang_list.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/split_string.h"
#include "sonaro/text/text_lang.h"

namespace sonaro {

std::vector<int32_t> get_lang_list(const config_base_t& config, const std::string& key,
                                   const std::vector<int32_t>& fallback) {
  std::string text;
  if (!config.get_value(key, text)) return fallback;
  std::vector<std::string> tags;
  split_string_into(text, tags, ",");
  std::vector<int32_t> ids;
  ids.reserve(tags.size());
  for (const std::string& tag : tags) {
    // The result of lang_from_name is not checked, so an unknown tag still takes its place in the
    // list.
    int32_t id = lang_undefined;
    lang_from_name(tag, id);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace sonaro
