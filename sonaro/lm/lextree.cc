#include "sonaro/lm/lextree.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// A prefix of one transcription's ids, viewed in place: the table lives
// only during build, while the list it points into is alive, and a long
// spelling costs one entry per prefix instead of a copy of each.
struct prefix_key_t {
  const std::int16_t* ids = nullptr;
  std::size_t size = 0;

  prefix_key_t parent() const { return {ids, size - 1}; }
  std::int16_t last() const { return ids[size - 1]; }
};

// Shorter keys first, then id by id as signed values. This order puts the
// children of every prefix next to each other, after the prefix itself.
struct prefix_less_t {
  bool operator()(const prefix_key_t& a, const prefix_key_t& b) const {
    if (a.size != b.size) return a.size < b.size;
    if (a.ids == b.ids) return false;  // the same ids in place: a long spelling and its own prefixes
    return std::lexicographical_compare(a.ids, a.ids + a.size, b.ids, b.ids + b.size);
  }
};

bool same_key(const prefix_key_t& a, const prefix_key_t& b) {
  return a.size == b.size && (a.ids == b.ids || std::equal(a.ids, a.ids + a.size, b.ids));
}

struct prefix_entry_t {
  std::vector<std::int32_t> words;  // -1 for a prefix entered before any word spelled so
  float weight = 0.0f;
  std::int32_t node = 0;  // the last node made for the key
};

using prefix_table_t = std::map<prefix_key_t, prefix_entry_t, prefix_less_t>;

prefix_table_t collect_prefixes(const std::vector<word_transcription_t>& list) {
  prefix_table_t table;
  table.emplace(prefix_key_t{}, prefix_entry_t{{}, 0.0f, 0});
  for (const word_transcription_t& t : list) {
    const prefix_key_t key{t.ids.data(), t.ids.size()};
    const auto found = table.find(key);
    if (found != table.end()) {
      // The last transcription of a key decides its weight.
      found->second.words.push_back(t.word);
      found->second.weight = t.score;
      continue;
    }
    table.emplace(key, prefix_entry_t{{t.word}, t.score, 0});
    for (std::size_t size = key.size - 1; size >= 1; --size) {
      if (!table.try_emplace(prefix_key_t{key.ids, size}, prefix_entry_t{{-1}, 0.0f, 0}).second) break;
    }
  }
  return table;
}

lextree_node_t root_node() { return lextree_node_t{0, 0, 0.0f, 0, 0}; }

}  // namespace

lextree_t::lextree_t() : nodes{root_node()} {}

void lextree_t::build(const std::vector<word_transcription_t>& list) {
  prefix_table_t table = collect_prefixes(list);

  // Built aside, so a failed check leaves the tree as it was.
  std::vector<lextree_node_t> built{root_node()};
  bool have_parent = false;
  prefix_key_t parent_key;
  std::int32_t parent = -1;
  for (auto& [key, entry] : table) {
    if (key.size == 0) continue;
    for (std::int32_t word : entry.words) {
      if (!have_parent || !same_key(key.parent(), parent_key)) {
        have_parent = true;
        parent_key = key.parent();
        const auto found = table.find(parent_key);
        if (found == table.end()) throw runtime_exception("LexTree: subwords not found");
        parent = found->second.node;
        // child_count holds the children's end until optimize.
        built[parent].first_child = built[parent].child_count = static_cast<std::int32_t>(built.size());
      }
      entry.node = static_cast<std::int32_t>(built.size());
      built.push_back(lextree_node_t{key.last(), word, entry.weight, 0, 0});
      const auto count = static_cast<std::int32_t>(built.size());
      if (count != built[parent].child_count + 1) {
        SONARO_LOG(LOG_ERROR) << "LexTree builder internal error : " << built[parent].child_count << " != " << count;
        throw runtime_exception("LexTree builder internal error...");
      }
      built[parent].child_count = count;
    }
  }
  nodes = std::move(built);
}

void lextree_t::optimize() {
  for (lextree_node_t& node : nodes) node.child_count -= node.first_child;
  // Children come after their parent, so walking backwards finishes every
  // child before its parent: the result of a depth-first pass, without its
  // recursion (spellings of client phrases may be deep).
  for (std::size_t i = nodes.size(); i-- > 0;) {
    lextree_node_t& node = nodes[i];
    if (node.word < 0) node.weight = -std::numeric_limits<float>::infinity();
    const std::int32_t end = node.first_child + node.child_count;
    for (std::int32_t k = node.first_child; k < end; ++k) {
      if (nodes[k].weight > node.weight) node.weight = nodes[k].weight;
    }
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
