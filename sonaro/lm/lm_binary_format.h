#pragma once

#include "sonaro/core/profile.h"
// Binary language-model files (".lm.bin" for multi_arpa_t, ".arpa.bin" for
// fixed_arpa_t): text lines ending in one LF mixed with blocks of raw
// little-endian records.
//
// Line 1 is the header. Writers put exactly kLmBinaryHeader there; readers
// only check that the line begins with kLmBinaryHeaderPrefix, so files from
// other writers of the format (other header years) load too.
//
// ".lm.bin":   header, "float_format: F", "lm_arpa: V", V word lines, then
//              for trigrams, bigrams and unigrams "\n" + count + "\n" and the
//              records (dec_ngram_t<N> for F = 32, rev_ngram_t<N> otherwise),
//              then "\nend\n". Trigram and bigram records stand grouped by
//              bucket as the table builder leaves them; the reader rebuilds
//              each bucket index from that grouping.
// ".arpa.bin": header, "lm_arpa: V 16 R I", V word lines, I int32 bucket index
//              entries, R fixed_ngram_t records, "\nend\n".
//
// Readers refuse (false, ERROR line) any count or block that the file does
// not hold, a record id outside the listed words, an index entry beyond the
// table, records out of bucket order and a missing "end" line.

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr const char* kLmBinaryHeader = "#Vantor binary language model v1";
inline constexpr const char* kLmBinaryHeaderPrefix = "#Vantor";

SONARO_PROFILE_END
}  // namespace sonaro
