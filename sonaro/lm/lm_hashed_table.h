#pragma once
// Hashed n-gram tables: records grouped by bucket in one flat array, with a
// bucket index. For bucket b the positions index[b] <= i < index[b+1] hold its
// records; a negative start (or an empty range) means no records. Within a
// bucket records are sorted by log-probability ascending, so the first match
// of a scan is the lowest of duplicated n-grams.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/lm/lm_ngram.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Bucket hash over ids last word first; unsigned wrap-around. Equal to
// ((k0 * A + k1) * A + k2) * A with A = 1103515245.
inline uint32_t lm_bucket_hash(uint32_t k0, uint32_t k1, uint32_t k2) {
  return k2 * 1103515245u - k0 * 2139243339u - k1 * 1029531031u;
}

// Hash of N ids (N = 2 or 3); a bigram has no third term.
template <int N>
inline uint32_t lm_key_hash(const int32_t* ids) {
  const auto k = [&](int i) { return static_cast<uint32_t>(ids[i]); };
  if constexpr (N == 2) {
    return lm_bucket_hash(k(0), k(1), 0u);
  } else {
    return lm_bucket_hash(k(0), k(1), k(2));
  }
}

struct hashed_table_stats_t {
  int64_t singles = 0;     // buckets holding one record
  int64_t collisions = 0;  // buckets holding more than one
  int64_t max_bucket = 0;  // largest bucket; 0 when no bucket holds two
};

// Groups `raw` into `table` for `hash_size` (> 0) buckets and fills `index`
// with hash_size + 1 entries: -1 for a bucket nobody starts or ends, else the
// bucket's start, and the end of bucket b at b + 1. Callers finish the index
// with the record count. `raw` is left untouched. Cost: one sort.
template <int N>
hashed_table_stats_t build_hashed_table(const std::vector<dec_ngram_t<N>>& raw, uint32_t hash_size,
                                        std::vector<dec_ngram_t<N>>& table, std::vector<int32_t>& index);

// The records [first, last) of `key`'s bucket (N ids); empty for none.
// `index` must have at least hash_size + 1 entries.
struct hashed_bucket_t {
  int32_t first = 0;
  int32_t last = 0;
};

template <int N>
inline hashed_bucket_t hashed_bucket(const std::vector<int32_t>& index, uint32_t hash_size, const int32_t* key) {
  if (hash_size == 0) return {};
  const uint32_t b = lm_key_hash<N>(key) % hash_size;
  const int32_t start = index[b];
  if (start < 0) return {};
  return {start, index[b + 1]};
}

// First record of `bucket` equal to `key`, or null. The bucket's
// non-negative bounds must be <= table size.
template <int N>
inline const dec_ngram_t<N>* find_in_bucket(const std::vector<dec_ngram_t<N>>& table, hashed_bucket_t bucket,
                                            const int32_t* key) {
  for (int32_t i = bucket.first; i < bucket.last; ++i) {
    const dec_ngram_t<N>& r = table[static_cast<size_t>(i)];
    bool equal = r.ids[0] == key[0];
    for (int k = 1; k < N; ++k) equal = equal && r.ids[k] == key[k];
    if (equal) return &r;
  }
  return nullptr;
}

// First record equal to `key` (N ids) in its bucket, or null. `index` must have
// at least hash_size + 1 entries whose non-negative values are <= table size.
template <int N>
inline const dec_ngram_t<N>* find_in_hashed_table(const std::vector<dec_ngram_t<N>>& table,
                                                  const std::vector<int32_t>& index, uint32_t hash_size,
                                                  const int32_t* key) {
  return find_in_bucket<N>(table, hashed_bucket<N>(index, hash_size, key), key);
}

SONARO_PROFILE_END
}  // namespace sonaro
