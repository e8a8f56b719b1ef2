#pragma once
// The lexical tree: a prefix tree over the subword spellings of a language
// model's words, whose nodes carry the best word score at or below them as
// look-ahead for the decoders.
//
// Built once by its language-model component (build, then optimize) and
// read-only afterwards: the decoders of every worker read `nodes` at once,
// without locks.

#include <cstdint>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// One spelling of one vocabulary word.
struct word_transcription_t {
  std::vector<std::int16_t> ids;  // subword ids
  std::int32_t word = 0;          // the word's id in the n-gram model
  float score = 0.0f;             // log10-probability of the word from the empty context
};

struct lextree_node_t {
  std::int32_t symbol = 0;       // last subword id of the node's prefix, sign-extended
  std::int32_t word = -1;        // id of the word spelled to here, -1 when none
  float weight = 0.0f;           // best word score at or below the node (log10)
  std::int32_t first_child = 0;  // index of the first child
  std::int32_t child_count = 0;  // number of children (their end index until optimize)
};

class lextree_t {
 public:
  lextree_t();
  virtual ~lextree_t() = default;

  // Node 0 is the root {symbol 0, word 0, weight 0}; every node's children
  // are consecutive, ordered by their symbol as signed 16-bit values, and
  // come after their parent. Words spelled alike get one node each, in list
  // order; the children of a prefix hang below its last node.
  std::vector<lextree_node_t> nodes;

  // Replaces the nodes with the tree of `list`. Throws runtime_exception
  // when its internal checks fail (they cannot with a consistent table).
  // Cost: O(total ids x log(distinct prefixes)) comparisons.
  void build(const std::vector<word_transcription_t>& list);

  // Turns the children's end indices left by build into counts and fills
  // the look-ahead weights. Call once after each build.
  void optimize();
};

SONARO_PROFILE_END
}  // namespace sonaro
