#pragma once
// N-gram model with unigrams in a list indexed by word id and bigrams and
// trigrams in two hashed tables (about 1.33 buckets per record, at least 100).
// Stored in ".lm.bin" files. A lookup is at most two bucket scans and one
// direct unigram read, without allocation.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/lm/lm_base.h"
#include "sonaro/lm/lm_ngram.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct ngram_tables_t {
  std::vector<dec_ngram_t<1>> unigrams;  // entry i holds id i
  std::vector<dec_ngram_t<2>> bigrams;
  std::vector<int32_t> bigram_index;  // hash size + 2 entries once built
  uint32_t bigram_hash_size = 0;
  std::vector<dec_ngram_t<2>> raw_bigrams;
  std::vector<dec_ngram_t<3>> trigrams;
  std::vector<int32_t> trigram_index;
  uint32_t trigram_hash_size = 0;
  std::vector<dec_ngram_t<3>> raw_trigrams;
  // Per word id, the highest log-probability of its records (-inf for none);
  // filled with the tables.
  std::vector<float> score_bounds;
};

class multi_arpa_t : public lm_base_t {
 public:
  bool load_arpa(const std::string& path) override;
  // Builds a trigram model from weighted phrases on a new model (see
  // lm_multi_arpa_phrases.cc); false when the model already held words. With
  // `fixed` every phrase is one word. Phrases of any length are cut in
  // linear time.
  bool create_from_phrases(weighted_phrases_t phrases, bool fixed) override;
  float end_score(lm_context_t context, int& order) const override;
  float score(lm_context_t context, int word, lm_context_t& next, int& order) const override;
  float score_bound(int word) const override;
  // ".lm.bin": float format 32 stores float32 log-probabilities, any other
  // value binary16 ones.
  bool save_binary(const std::string& path, int float_format) const override;
  bool load_binary(iof_t reader) override;

  // Hash size of a table of n records: max(100, trunc(n * 1.33)).
  static uint32_t table_hash_size(size_t records);

  const ngram_tables_t& tables() const { return tables_; }

 protected:
  // Sets unigram entry `id` (the list grows as ids are added). A word listed
  // again keeps its lower log-probability, so the list stays indexed by id.
  void set_unigram(int32_t id, float prob);
  // Builds the trigram table, then the bigram table, from the raw lists.
  void build_tables();
  // Derives tables_.score_bounds from the built tables.
  void fill_score_bounds();

  ngram_tables_t tables_;

 private:
  bool read_binary(iof_t reader);
  void reset();
  float lookup(lm_context_t context, int32_t word, int& order) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
