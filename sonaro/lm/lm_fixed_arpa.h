#pragma once
// N-gram model keeping every order in one hashed table of fixed-width
// records {w, v, u, p} (about 1.3 buckets per record). Stored in ".arpa.bin"
// files. A lookup is at most three bucket scans, without allocation.
//
// A record with 0 in an earlier position has the same key as the lower
// order (a bigram after "<unk>" shares its key with the unigram); the lookup
// returns the lower log-probability of the two. Context positions without a
// word are looked up as 0, as the records store them.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/lm/lm_base.h"
#include "sonaro/lm/lm_ngram.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class fixed_arpa_t : public lm_base_t {
 public:
  bool load_arpa(const std::string& path) override;
  // A word without any record scores 0.0 with order 1.
  float score(lm_context_t context, int word, lm_context_t& next, int& order) const override;
  // Minus infinity when "</s>" has no record.
  float end_score(lm_context_t context, int& order) const override;
  // ".arpa.bin"; the float format is ignored (always float32).
  bool save_binary(const std::string& path, int float_format) const override;
  bool load_binary(iof_t reader) override;

  // Hash size of a table of n records: trunc(n * 1.3), at least 1.
  static uint32_t table_hash_size(size_t records);

  const std::vector<fixed_ngram_t>& table() const { return table_; }
  const std::vector<int32_t>& bucket_index() const { return index_; }
  // N-grams read by load_arpa with "<unk>" (or a word without unigram)
  // before their last word: this format cannot tell them from the shorter
  // n-gram, whose place they take.
  int unk_history_ngrams() const { return unk_history_ngrams_; }

 private:
  void build_table();
  bool read_binary(iof_t reader);
  void reset();
  const fixed_ngram_t* find(int32_t w, int32_t v, int32_t u) const;

  std::vector<fixed_ngram_t> raw_;
  std::vector<int32_t> index_;  // hash size + 1 entries once built, the last = record count
  std::vector<fixed_ngram_t> table_;
  int unk_history_ngrams_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
