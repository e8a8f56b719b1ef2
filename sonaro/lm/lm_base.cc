/*
 * Keeps the vocabulary as a list and a map that mirror each other, and gives models their default
 * behaviour. add_word hands out ids in order of arrival, word_id and word translate both ways with
 * the unknown id as fallback, and set_special_ids checks that the three markers landed on their
 * fixed ids.
 */
#include "sonaro/lm/lm_base.h"

#include <limits>

#include "sonaro/core/log.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int lm_base_t::word_id(const std::string& word) const {
  const auto it = word_map.find(word);
  return it == word_map.end() ? unknown_id : it->second;
}

const std::string& lm_base_t::word(int id) const {
  const int size = vocab_size();
  // A bad id becomes the unknown id first; the second check catches an unknown id that is itself
  // out of range, as in an empty vocabulary.
  if (id < 0 || id >= size) id = unknown_id;
  if (id < 0 || id >= size) return no_word_;
  return word_list[static_cast<size_t>(id)];
}

int lm_base_t::vocab_size() const { return static_cast<int>(word_list.size()); }

int lm_base_t::add_word(const std::string& word) {
  const auto it = word_map.find(word);
  if (it != word_map.end()) return it->second;
  const int32_t id = static_cast<int32_t>(word_list.size());
  word_list.push_back(word);
  word_map.emplace(word, id);
  return id;
}

bool lm_base_t::create_from_phrases(weighted_phrases_t, bool) { return true; }

bool lm_base_t::load_binary_file(const std::string& archive_path, const std::string& file_name) {
  zarc_map_t registry;
  iof_t reader = registry.open_file(archive_path, file_name, member_kind_t::language_model);
  if (!reader || !reader->is_open()) return false;
  return load_binary(std::move(reader));
}

int lm_base_t::find_word(const std::string&, int) const { return -1; }

// Infinity is a bound that no score can exceed, so it holds for a model that computes none.
float lm_base_t::score_bound(int) const { return std::numeric_limits<float>::infinity(); }

void lm_base_t::clear_vocabulary() {
  word_map.clear();
  word_list.clear();
}

bool lm_base_t::set_special_ids() {
  unknown_id = word_id("<unk>");
  start_id = word_id("<s>");
  final_id = word_id("</s>");
  // With "<unk>" at 0, a missing "<s>" also looks up as 0 and fails the test against 1.
  if (unknown_id == 0 && start_id == 1 && final_id == 2) return true;
  SONARO_LOG(LOG_ERROR) << "Arpa special indexes are not supported. UNK = " << unknown_id << " START= " << start_id
                        << " FINAL= " << final_id;
  return false;
}

SONARO_PROFILE_END
}  // namespace sonaro
