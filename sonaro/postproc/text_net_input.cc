#include "sonaro/postproc/text_net_input.h"

#include <algorithm>

#include "sonaro/core/model.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

word_tokens_t tokenize_words(dict_base_t& dict, const std::vector<rec_word_t>& words) {
  word_tokens_t tokens;
  tokens.last_of_word.reserve(words.size());
  for (std::size_t w = 0; w < words.size(); ++w) {
    const dict_transcription_t t = dict.transcribe(words[w].word);
    const std::vector<int16_t> unknown{dict.unk_id()};
    // An empty word or one of no letters is spelt with no subword: it must
    // still have a token of its own, or its mark is read from the previous
    // word's row (and the first word's from before the start).
    const bool spelt = !t.spellings.empty() && !t.spellings.front().empty();
    const std::vector<int16_t>& ids = spelt ? t.spellings.front() : unknown;
    for (const int16_t id : ids) {
      tokens.ids.push_back(id);
      tokens.word_of.push_back(static_cast<int>(w));
    }
    tokens.last_of_word.push_back(static_cast<int>(tokens.ids.size()) - 1);
  }
  return tokens;
}

std::shared_ptr<float_matrix_t> one_hot_rows(const std::vector<int16_t>& ids, int width) {
  auto rows = std::make_shared<float_matrix_t>();
  rows->data.assign(ids.size(), std::vector<float>(width > 0 ? static_cast<std::size_t>(width) : 0, 0.0f));
  for (std::size_t r = 0; r < ids.size(); ++r) {
    if (ids[r] >= 0 && ids[r] < width) rows->data[r][static_cast<std::size_t>(ids[r])] = 1.0f;
  }
  return rows;
}

int first_argmax(const std::vector<float>& row, std::size_t limit) {
  const std::size_t n = std::min(limit, row.size());
  if (n == 0) return -1;
  std::size_t best = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (row[i] > row[best]) best = i;
  }
  return static_cast<int>(best);
}

std::shared_ptr<dict_base_t> bpe_component_dict(model_t& model, const std::string& name) {
  // Asking for a component the model lacks would try to build it.
  if (!model.has_component("dict", name)) return nullptr;
  const auto cache = std::dynamic_pointer_cast<bpe_cache_t>(model.get_component("dict", name, "", nullptr));
  return cache ? cache->dict : nullptr;
}

SONARO_PROFILE_END
}  // namespace sonaro
