#pragma once
// Root of the n-gram language models: a vocabulary (word <-> id) plus scoring
// of a word or the sentence end after a two-word context.
//
// Log-probabilities are base-10, float32. Back-off weights are not used: a
// missing n-gram falls back to the next lower order with no penalty, and the
// matched order is reported. "<unk>", "<s>" and "</s>" have ids 0, 1 and 2.
//
// Lifecycle: a new model is filled once (load_arpa, load_binary or
// create_from_phrases) on one thread; afterwards it is only read, and
// word_id, word, vocab_size, score and end_score may be called from any number
// of threads without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/lm/lm_context.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using weighted_phrases_t = std::vector<std::pair<std::string, float>>;

class lm_base_t {
 public:
  lm_base_t() = default;
  lm_base_t(const lm_base_t&) = delete;
  lm_base_t& operator=(const lm_base_t&) = delete;

  // The word's id, or the unknown id for a word not in the vocabulary.
  virtual int word_id(const std::string& word) const;
  // The id's word; an id outside [0, vocab_size) gives the unknown id's word.
  virtual const std::string& word(int id) const;
  virtual int vocab_size() const;
  // Id of the word, appending it to the vocabulary when it is new.
  virtual int add_word(const std::string& word);
  // Reads an ARPA text file into a new model and builds its tables.
  virtual bool load_arpa(const std::string& path) = 0;
  virtual bool create_from_phrases(weighted_phrases_t phrases, bool fixed);
  // Always -1.
  virtual int find_word(const std::string& word, int flags) const;
  // Log-probability of "</s>" after `context`; `order` gets the matched order.
  virtual float end_score(lm_context_t context, int& order) const = 0;
  // Log-probability of `word` after `context`; `next` gets the following
  // context and `order` the matched order (3, 2 or 1). Allocation-free.
  virtual float score(lm_context_t context, int word, lm_context_t& next, int& order) const = 0;
  // At least every log-probability score() can give `word`, whatever the
  // context: a search may skip a lookup whose best case it could not use.
  // +inf where the model keeps no bound.
  virtual float score_bound(int word) const;
  // Writes the model to a plain file (replaced if it exists); false when the
  // file cannot be written completely.
  virtual bool save_binary(const std::string& path, int float_format) const = 0;
  virtual ~lm_base_t() = default;
  // Replaces vocabulary and tables from a binary file; false (with the model
  // left unusable) for a wrong, damaged or truncated file.
  virtual bool load_binary(iof_t reader) = 0;
  // load_binary on the member `file_name` of the model archive at
  // `archive_path`; false when the member cannot be opened. The archive is
  // closed again before returning.
  bool load_binary_file(const std::string& archive_path, const std::string& file_name);

  int unk_id() const { return unknown_id; }
  int start_word_id() const { return start_id; }
  int final_word_id() const { return final_id; }

 protected:
  void clear_vocabulary();
  // Sets the unknown, start and final ids from their words and checks that
  // they are 0, 1 and 2 (ERROR line otherwise).
  bool set_special_ids();

  std::unordered_map<std::string, int32_t> word_map;
  std::vector<std::string> word_list;
  uint32_t hash_size = 0;  // fixed_arpa_t's bucket count
  int32_t start_id = -1;
  int32_t final_id = -1;
  int32_t unknown_id = 0;

 private:
  std::string no_word_;  // answer of word() while the vocabulary is empty
};

using lm_ptr_t = std::shared_ptr<lm_base_t>;

SONARO_PROFILE_END
}  // namespace sonaro
