/*
 * Spells a reference text into dictionary symbol ids for forced alignment, on the footing that ids
 * from 2 on come in pairs: a plain symbol at the even id and its word-end twin right after it. The
 * pairing is requested when a dictionary is loaded, verified when one is bound, and then used to
 * end each word on an odd id. A binding must have succeeded before any text is spelled, because
 * spelling without a dictionary throws.
 */
#include "sorvik0/post/aligner_proc.h"

#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/dict/dict_extra_params.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
// A bare "_E" has nothing before the suffix and does not count as a word end.
bool word_final(const std::string& name) { return name.size() > 2 && name.compare(name.size() - 2, 2, "_E") == 0; }
}  // namespace

bool dict_marks_word_ends(const dict_t& dict) {
  const std::vector<std::string>& names = dict.symbol_names;
  // Ids 0 and 1 stand outside the pairing. "a" at 2 with "a_E" at 3 passes, while "a_E" at 2 or
  // "b_E" at 3 fails.
  for (std::size_t id = 2; id < names.size(); ++id) {
    const bool twin = id % 2 == 1;
    if (word_final(names[id]) != twin) return false;
    if (twin && names[id] != names[id - 1] + "_E") return false;
  }
  return true;
}

aligner_proc_t::~aligner_proc_t() = default;

std::shared_ptr<component_extra_params_t> aligner_proc_t::dictionary_params(const std::string& lmodel,
                                                                            std::shared_ptr<model_component_t> lm) {
  auto params = std::make_shared<dict_extra_params_t>();
  params->dict_name = lmodel;
  // The alignment reads odd ids as word ends: only a marking dictionary has them.
  params->mark_end = true;
  params->lm_component = std::move(lm);
  return params;
}

bool aligner_proc_t::bind_dictionary(const std::string& lm_name, const std::shared_ptr<model_component_t>& component) {
  auto cache = std::dynamic_pointer_cast<dict_cache_t>(component);
  if (!cache) {
    SONARO_LOG(LOG_ERROR) << kCastError;
    return false;
  }
  if (!dict_marks_word_ends(*cache->dict)) {
    SONARO_LOG(LOG_ERROR) << "aligner:: Dict " << lm_name << " does not mark word ends with odd symbol ids";
    return false;
  }
  // Reached only after both checks, so a refused component leaves an earlier binding in place.
  dict = cache->dict;
  return true;
}

std::vector<int32_t> aligner_proc_t::symbol_ids(const std::string& text, std::vector<std::string>& words) {
  if (!dict) throw incorrect_use_exception("aligner_proc_t error: no dictionary bound.");
  words.clear();
  std::vector<int32_t> ids;
  const std::size_t symbols = dict->symbol_names.size();
  for (const std::string& word : split_string(text, " ")) {
    bool unknown = false;
    std::vector<int32_t> spelled;
    try {
      spelled = dict->text_to_ids(word, unknown, false);
    } catch (const std::range_error&) {
      SONARO_LOG(LOG_ERROR) << "aligner:: the reference text is not valid UTF-8";
      // One malformed word discards the words already spelled too, so ids and words come back
      // empty together.
      words.clear();
      return {};
    }
    if (spelled.empty()) continue;
    int32_t& last = spelled.back();
    // An even last id moves up to its twin, so {4, 6} becomes {4, 7}, while {4, 7} stays as it is.
    // The size check guards a final even id that has no symbol after it.
    if (last >= 2 && last % 2 == 0 && static_cast<std::size_t>(last) + 1 < symbols) ++last;
    ids.insert(ids.end(), spelled.begin(), spelled.end());
    words.push_back(word);
  }
  return ids;
}

SONARO_PROFILE_END
}  // namespace sonaro
