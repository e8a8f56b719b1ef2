/*
 * Builds and queries an n-gram model held in memory. Loading collects raw bigram and trigram lists
 * and a unigram list indexed by word id; the raw lists are then hashed into tables and freed, and
 * per-word score bounds are derived from the result. Scoring tries the trigram, then the bigram,
 * then the unigram, and returns the first log-probability found. Records and keys hold the scored
 * word first and its history after it, so the tables must be built before a lookup can find
 * anything of a higher order than one.
 */
#include "sonaro/lm/lm_multi_arpa.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "sonaro/core/log.h"
#include "sonaro/lm/lm_arpa_log_prob.h"
#include "sonaro/lm/lm_arpa_text_reader.h"
#include "sonaro/lm/lm_hashed_table.h"
#include "sonaro/lm/lm_clock.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

template <int N>
void build_one(int order, std::vector<dec_ngram_t<N>>& raw, std::vector<dec_ngram_t<N>>& table,
               std::vector<int32_t>& index, uint32_t& hash_size) {
  hash_size = multi_arpa_t::table_hash_size(raw.size());
  SONARO_LOG(LOG_INFO) << "LM " << order << ": hashsize: " << hash_size;
  SONARO_LOG(LOG_DEBUG) << "LM " << order << ": gram count: " << raw.size();
  const hashed_table_stats_t stats = build_hashed_table<N>(raw, hash_size, table, index);
  // build_hashed_table leaves hash_size + 1 entries; the record count closes the index at
  // hash_size + 2.
  index.push_back(static_cast<int32_t>(table.size()));
  SONARO_LOG(LOG_INFO) << "LM " << order << ": single/collision bucket size: " << stats.singles << " / "
                       << stats.collisions;
  SONARO_LOG(LOG_INFO) << "LM " << order << ": max bucket size: " << stats.max_bucket;
  // The table now holds copies of all records, so the raw list's memory can go.
  raw.clear();
  raw.shrink_to_fit();
}

}  // namespace

// Truncates, then applies the floor: 75 records give 99 and so 100 buckets, 76 give 101. Binary
// files do not store this size. rebuild_index computes it again from the record count, so another
// formula would make files already written fail its bucket order check.
uint32_t multi_arpa_t::table_hash_size(size_t records) {
  const auto h = static_cast<uint64_t>(static_cast<double>(records) * 1.33);
  return static_cast<uint32_t>(std::max<uint64_t>(100, h));
}

// Negative ids are ignored. With one entry in the list, id 3 first appends ids 1 and 2 at minus
// infinity, then itself, so that position and id stay equal.
void multi_arpa_t::set_unigram(int32_t id, float prob) {
  auto& list = tables_.unigrams;
  if (id < 0) return;
  const auto at = static_cast<size_t>(id);
  if (at < list.size()) {
    list[at].prob = std::min(list[at].prob, prob);
    return;
  }
  while (list.size() < at) {  // ids never skip in practice; keep the list indexed anyway
    list.push_back({{static_cast<int32_t>(list.size())}, -std::numeric_limits<float>::infinity()});
  }
  list.push_back({{id}, prob});
}

// Consumes the raw lists. The bounds come last because they are computed by looking records up in
// the finished tables.
void multi_arpa_t::build_tables() {
  build_one<3>(3, tables_.raw_trigrams, tables_.trigrams, tables_.trigram_index, tables_.trigram_hash_size);
  build_one<2>(2, tables_.raw_bigrams, tables_.bigrams, tables_.bigram_index, tables_.bigram_hash_size);
  SONARO_LOG(LOG_DEBUG) << "LM 1: gram count: " << tables_.unigrams.size();
  fill_score_bounds();
}

// Each record raises the bound of its first id, the word being scored, not of its history. If one
// bigram is listed with -1.2 and -0.5, the bucket scan meets -1.2 first, so the address comparison
// skips the -0.5 record and the bound stays at what lookup can really return.
void multi_arpa_t::fill_score_bounds() {
  std::vector<float>& bounds = tables_.score_bounds;
  bounds.assign(tables_.unigrams.size(), -std::numeric_limits<float>::infinity());
  const auto raise = [&bounds](int32_t word, float prob) {
    if (word < 0) return;
    const auto at = static_cast<size_t>(word);
    if (at >= bounds.size()) bounds.resize(at + 1, -std::numeric_limits<float>::infinity());
    // A NaN record never scores anything a search keeps.
    if (prob > bounds[at]) bounds[at] = prob;
  };
  // What lookup can return: a unigram at its own id, and of an n-gram listed
  // twice only the record its bucket scan meets first.
  for (size_t i = 0; i < tables_.unigrams.size(); ++i) {
    if (tables_.unigrams[i].ids[0] == static_cast<int32_t>(i)) raise(static_cast<int32_t>(i), tables_.unigrams[i].prob);
  }
  for (const auto& r : tables_.bigrams) {
    if (find_in_hashed_table<2>(tables_.bigrams, tables_.bigram_index, tables_.bigram_hash_size, r.ids) == &r) {
      raise(r.ids[0], r.prob);
    }
  }
  for (const auto& r : tables_.trigrams) {
    if (find_in_hashed_table<3>(tables_.trigrams, tables_.trigram_index, tables_.trigram_hash_size, r.ids) == &r) {
      raise(r.ids[0], r.prob);
    }
  }
}

float multi_arpa_t::score_bound(int word) const {
  const auto& bounds = tables_.score_bounds;
  // Outside the tables nothing is known: no bound.
  if (word < 0 || static_cast<size_t>(word) >= bounds.size()) return std::numeric_limits<float>::infinity();
  return bounds[static_cast<size_t>(word)];
}

bool multi_arpa_t::load_arpa(const std::string& path) {
  SONARO_LOG(LOG_INFO) << "LM: ARPA loading...";
  const int64_t start = lm_now_ms();
  const arpa_read_result_t read =
      read_arpa_text(path, *this, arpa_progress_t::stdout_carriage_return, [this](int words, const int32_t* ids, float p) {
        // Ids are stored in the order they arrive, which has to be scored word first, because
        // lookup compares its key position by position.
        if (words == 3) {
          tables_.raw_trigrams.push_back({{ids[0], ids[1], ids[2]}, p});
        } else if (words == 2) {
          tables_.raw_bigrams.push_back({{ids[0], ids[1]}, p});
        } else {
          set_unigram(ids[0], p);
        }
      },
      arpa_log_prob);
  if (!read.ok) return false;
  SONARO_LOG(LOG_INFO) << "LM: All lines count: " << read.counted_lines;
  // Checked before the tables are built, so a model without usable special words costs no sorting.
  if (!set_special_ids()) return false;
  SONARO_LOG(LOG_INFO) << "LM: load time: " << static_cast<double>(lm_now_ms() - start) * 0.001;
  const int64_t build_start = lm_now_ms();
  build_tables();
  SONARO_LOG(LOG_INFO) << "LM: complete time: " << static_cast<double>(lm_now_ms() - build_start) * 0.001;
  return true;
}

// The value of a lower order is returned as it stands, with no back-off penalty added. The bigram
// search reuses key3 and reads only its first two ids. An order of 1 also covers a word found
// nowhere, which scores minus infinity.
float multi_arpa_t::lookup(lm_context_t context, int32_t word, int& order) const {
  const int32_t key3[3] = {word, context.last, context.prev};
  const auto& t = tables_;
  // Both buckets are read, then fetched, before either is scanned: a
  // trigram that is not there costs no second wait for memory.
  const hashed_bucket_t b3 = hashed_bucket<3>(t.trigram_index, t.trigram_hash_size, key3);
  const hashed_bucket_t b2 = hashed_bucket<2>(t.bigram_index, t.bigram_hash_size, key3);
  if (b3.first < b3.last) __builtin_prefetch(&t.trigrams[static_cast<size_t>(b3.first)]);
  if (b2.first < b2.last) __builtin_prefetch(&t.bigrams[static_cast<size_t>(b2.first)]);
  if (const auto* r = find_in_bucket<3>(t.trigrams, b3, key3)) {
    order = 3;
    return r->prob;
  }
  if (const auto* r = find_in_bucket<2>(t.bigrams, b2, key3)) {
    order = 2;
    return r->prob;
  }
  order = 1;
  const auto& uni = tables_.unigrams;
  if (word >= 0 && static_cast<size_t>(word) < uni.size() && uni[static_cast<size_t>(word)].ids[0] == word) {
    return uni[static_cast<size_t>(word)].prob;
  }
  return -std::numeric_limits<float>::infinity();
}

float multi_arpa_t::score(lm_context_t context, int word, lm_context_t& next, int& order) const {
  const float p = lookup(context, word, order);
  // A word matched only as a unigram drops the earlier history, so the next trigram key has
  // kLmNoWord in its last place. After a longer match the previous word moves back one place.
  next = order == 1 ? lm_context_t{word, kLmNoWord} : lm_context_t{word, context.last};
  return p;
}

// The end of a sentence is scored like any other word, but there is no next context to hand back.
float multi_arpa_t::end_score(lm_context_t context, int& order) const { return lookup(context, final_id, order); }

SONARO_PROFILE_END
}  // namespace sonaro
