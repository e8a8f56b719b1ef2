#pragma once
// N-gram records. Ids are stored last word first: ids[0] is the word being
// scored, ids[1] the word before it, ids[2] the one before that. The record
// names are the ones the load and save log lines print.
//
// dec_ngram_t<N>: the in-memory record and the ".lm.bin" record of float
// format 32 (also the ".arpa.bin" record, N = 3). rev_ngram_t<N>: the ".lm.bin"
// record of every other float format, the log-probability in IEEE binary16.
// Both are little-endian on disk with no padding.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

template <int N>
struct dec_ngram_t {
  int32_t ids[N];
  float prob;  // base-10 log-probability
};

#pragma pack(push, 1)
template <int N>
struct rev_ngram_t {
  int32_t ids[N];
  uint16_t prob;  // binary16 bits
};
#pragma pack(pop)

static_assert(sizeof(dec_ngram_t<1>) == 8 && sizeof(dec_ngram_t<2>) == 12 && sizeof(dec_ngram_t<3>) == 16);
static_assert(sizeof(rev_ngram_t<1>) == 6 && sizeof(rev_ngram_t<2>) == 10 && sizeof(rev_ngram_t<3>) == 14);

// The one record of fixed_arpa_t's table: {w, v, u, p}, 0 where an order is
// not filled (a unigram is {w, 0, 0, p}).
using fixed_ngram_t = dec_ngram_t<3>;

// Index of the first record holding an id outside [0, words), or
// table.size() when every id names a listed word. Readers of outside files
// check this before any id indexes a table.
template <int N>
size_t first_record_outside_vocabulary(const std::vector<dec_ngram_t<N>>& table, int words) {
  for (size_t i = 0; i < table.size(); ++i) {
    for (const int32_t id : table[i].ids) {
      if (id < 0 || id >= words) return i;
    }
  }
  return table.size();
}

SONARO_PROFILE_END
}  // namespace sonaro
