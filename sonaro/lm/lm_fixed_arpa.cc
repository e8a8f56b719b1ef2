/*
 * Loads an n-gram model from ARPA text into one hashed table and scores words by looking up ever
 * shorter histories. Loading collects the records in raw_, and build_table then turns them into
 * table_ and index_ and empties raw_. Scoring reads only those two and hash_size, so the table has
 * to be built or read from a binary file first.
 */
#include "sonaro/lm/lm_fixed_arpa.h"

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

uint32_t fixed_arpa_t::table_hash_size(size_t records) {
  // A table without records still needs one bucket: the hash is taken modulo it.
  const auto h = static_cast<uint64_t>(static_cast<double>(records) * 1.3);
  // Ten records give 13 buckets; none would give 0, which is raised to 1.
  return static_cast<uint32_t>(std::max<uint64_t>(1, h));
}

bool fixed_arpa_t::load_arpa(const std::string& path) {
  SONARO_LOG(LOG_INFO) << "LM: ARPA loading...";
  const int64_t start = lm_now_ms();
  const arpa_read_result_t read =
      read_arpa_text(path, *this, arpa_progress_t::stderr_lines, [this](int words, const int32_t* ids, float p) {
        raw_.push_back({{ids[0], ids[1], ids[2]}, p});
        // Starts at 1 because ids[0] is the predicted word and the rest its history. The break
        // counts an n-gram once even if both history words are unknown.
        for (int i = 1; i < words; ++i) {
          if (ids[i] == 0) {
            ++unk_history_ngrams_;
            break;
          }
        }
      },
      arpa_log_prob);
  if (!read.ok || !set_special_ids()) return false;
  SONARO_LOG(LOG_INFO) << "LM: ARPA is loaded. Size = " << raw_.size();
  SONARO_LOG(LOG_INFO) << "LM: load time: " << static_cast<double>(lm_now_ms() - start) * 0.001;
  const int64_t build_start = lm_now_ms();
  build_table();
  SONARO_LOG(LOG_INFO) << "LM: complete time: " << static_cast<double>(lm_now_ms() - build_start) * 0.001;
  return true;
}

void fixed_arpa_t::build_table() {
  hash_size = table_hash_size(raw_.size());
  SONARO_LOG(LOG_INFO) << "LM: hashsize: " << hash_size;
  const hashed_table_stats_t stats = build_hashed_table<3>(raw_, hash_size, table_, index_);
  // Closes the index with the record count, which read_binary demands of the last entry when it
  // loads a saved file.
  index_[hash_size] = static_cast<int32_t>(table_.size());
  SONARO_LOG(LOG_INFO) << "LM: single/collision bucket size: " << stats.singles << " / " << stats.collisions;
  SONARO_LOG(LOG_INFO) << "LM: max bucket size: " << stats.max_bucket;
  raw_.clear();
}

const fixed_ngram_t* fixed_arpa_t::find(int32_t w, int32_t v, int32_t u) const {
  const int32_t key[3] = {w, v, u};
  // Without a loaded model the index is empty, and the search is told there are no buckets.
  return find_in_hashed_table<3>(table_, index_, index_.empty() ? 0 : hash_size, key);
}

namespace {

// The records zero-fill the positions an n-gram does not use.
lm_context_t zero_filled(lm_context_t c) {
  return {c.last == kLmNoWord ? 0 : c.last, c.prev == kLmNoWord ? 0 : c.prev};
}

}  // namespace

// For word c after "a b" it looks up {c, b, a}, then {c, b, 0}, then {c, 0, 0}, and returns the
// first stored value as it is, with no back-off weight added.
float fixed_arpa_t::score(lm_context_t context, int word, lm_context_t& next, int& order) const {
  context = zero_filled(context);
  next = {word, context.last};
  if (const auto* r = find(word, context.last, context.prev)) {
    order = 3;
    return r->prob;
  }
  if (const auto* r = find(word, context.last, 0)) {
    order = 2;
    return r->prob;
  }
  // Neither longer n-gram exists, so the older history is dropped and the next context holds this
  // word alone.
  next = {word, 0};
  order = 1;
  const auto* r = find(word, 0, 0);
  return r ? r->prob : 0.0f;
}

float fixed_arpa_t::end_score(lm_context_t context, int& order) const {
  context = zero_filled(context);
  // Set before each lookup so that an early return already reports the right order.
  order = 3;
  if (const auto* r = find(final_id, context.last, context.prev)) return r->prob;
  order = 2;
  if (const auto* r = find(final_id, context.last, 0)) return r->prob;
  order = 1;
  const auto* r = find(final_id, 0, 0);
  return r ? r->prob : -std::numeric_limits<float>::infinity();
}

SONARO_PROFILE_END
}  // namespace sonaro
