#pragma once
// What the text-tagging processors (inverse normalisation by network,
// punctuation) share: spelling a hypothesis's words into subword tokens and
// one-hot rows, picking a class from a network row, and reaching the BPE
// dictionary component a network reads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/rec_word.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;
class float_matrix_t;
class model_t;

struct word_tokens_t {
  std::vector<int16_t> ids;       // the words' first spellings, in order
  std::vector<int> word_of;       // by token: index of its word
  std::vector<int> last_of_word;  // by word: index of its last token
};

// A word without a spelling, or whose first spelling is empty, is the single
// token `unk_id` of the dictionary: every word has at least one token.
word_tokens_t tokenize_words(dict_base_t& dict, const std::vector<rec_word_t>& words);

// One row per id, `width` columns, 1.0 at the id. An id outside [0, width)
// (an absent unk or end id is -1) gives a row of zeros rather than a write
// outside it.
std::shared_ptr<float_matrix_t> one_hot_rows(const std::vector<int16_t>& ids, int width);

// Index of the largest of the first `limit` values (all of them when the row
// is shorter); equal values: the lowest index. -1 for an empty row.
int first_argmax(const std::vector<float>& row, std::size_t limit);

// The dictionary of the "dict" component `name`; nullptr when the model
// holds none or one of another kind.
std::shared_ptr<dict_base_t> bpe_component_dict(model_t& model, const std::string& name);

SONARO_PROFILE_END
}  // namespace sonaro
