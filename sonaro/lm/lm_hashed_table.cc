/*
 * Turns an unordered record list into a flat table grouped by hash bucket, plus the index that
 * finds each group. Positions are sorted by bucket and then by log-probability, and one pass over
 * them copies the records, sets the bucket bounds and counts the bucket sizes.
 */
#include "sonaro/lm/lm_hashed_table.h"

#include <algorithm>
#include <utility>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

template <int N>
hashed_table_stats_t build_hashed_table(const std::vector<dec_ngram_t<N>>& raw, uint32_t hash_size,
                                        std::vector<dec_ngram_t<N>>& table, std::vector<int32_t>& index) {
  std::vector<std::pair<uint32_t, uint32_t>> order;  // {bucket, raw position}
  order.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) order.emplace_back(lm_key_hash<N>(raw[i].ids) % hash_size, static_cast<uint32_t>(i));
  // Stable, so equal log-probabilities keep the order they were added in and
  // the written files are reproducible.
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return raw[a.second].prob < raw[b.second].prob;
  });

  hashed_table_stats_t stats;
  table.clear();
  table.reserve(raw.size());
  index.assign(static_cast<size_t>(hash_size) + 1, -1);
  size_t i = 0;
  while (i < order.size()) {
    const uint32_t b = order[i].first;
    size_t j = i;
    while (j < order.size() && order[j].first == b) ++j;
    // With 5 buckets, two records in bucket 0 and one in bucket 3, the index becomes 0, 2, -1, 2,
    // 3, -1. Bucket 1 then starts at 2 and ends at -1, which readers see as empty.
    index[b] = static_cast<int32_t>(table.size());
    for (size_t k = i; k < j; ++k) table.push_back(raw[order[k].second]);
    index[b + 1] = static_cast<int32_t>(table.size());
    const int64_t size = static_cast<int64_t>(j - i);
    if (size == 1) {
      ++stats.singles;
    } else {
      ++stats.collisions;
      stats.max_bucket = std::max(stats.max_bucket, size);
    }
    i = j;
  }
  return stats;
}

// The template body lives in this source file, so other files can link only against the orders
// instantiated here.
template hashed_table_stats_t build_hashed_table<2>(const std::vector<dec_ngram_t<2>>&, uint32_t,
                                                    std::vector<dec_ngram_t<2>>&, std::vector<int32_t>&);
template hashed_table_stats_t build_hashed_table<3>(const std::vector<dec_ngram_t<3>>&, uint32_t,
                                                    std::vector<dec_ngram_t<3>>&, std::vector<int32_t>&);

SONARO_PROFILE_END
}  // namespace sonaro
