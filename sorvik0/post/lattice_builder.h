#pragma once
// Builds the word lattice of one decoder trace: per start frame, a short
// ranked list of the words that can follow there. Seeded by the trace's
// best path; each of its word ends is expanded into the competing word ends
// of its frame, and (with recursion) so is every earlier word end those
// reach. The expansions run on an explicit stack: a long utterance nests
// one level per earlier frame, more than a thread's stack holds.
//
// The trace comes from another module and is checked, not trusted: a best
// path that leaves the trace gives no best path (an ERROR line), and a token
// of a language model that is not bound counts as not in use.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/rec_alternative.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_base_t;

struct lattice_settings_t {
  int32_t branch_topn = 5;  // below 0 counts as 0
  int32_t path_topn = 10;   // below 0 counts as 0
  int32_t beam = 10;
  bool recurs = true;
};

using lattice_t = std::vector<std::vector<rec_alternative_t>>;

class lattice_builder_t {
 public:
  // `models[i]` gives the texts of the tokens of language model i.
  lattice_builder_t(const decoder_trace_t& trace, const std::vector<std::shared_ptr<lm_base_t>>& models,
                    const lattice_settings_t& settings);

  // One list per trace frame; list s holds the alternatives starting after
  // frame s.
  lattice_t build();

 private:
  using entry_t = std::pair<int, int>;  // frame, token index
  struct expansion_t;
  // One alternative per word and end frame in a list: the best-path one,
  // else the higher score. Kept on insertion, so the lists stay as large
  // as the trace however many times the expansions walk the same words.
  struct slot_key_t {
    int32_t start, word, end;
    bool operator==(const slot_key_t&) const = default;
  };
  struct slot_hash_t {
    size_t operator()(const slot_key_t& k) const;
  };

  const frame_token_t* token(int frame, int index) const;
  bool in_use(const frame_token_t& t) const;
  // The best path's word ends in time order; false (logged) when it leaves
  // the trace.
  bool best_path(std::vector<entry_t>& path) const;
  void add(int start, const entry_t& e, bool best);
  void expand(int frame, int beam);
  expansion_t start_expansion(int frame, int beam) const;
  // Advances the top expansion by one candidate, or to the point where a
  // nested one is due; true when `nested` was set.
  bool step(expansion_t& e, expansion_t& nested);
  void finish_lists();
  static uint64_t key(const entry_t& e);

  const decoder_trace_t& trace_;
  const std::vector<std::shared_ptr<lm_base_t>>& models_;
  lattice_settings_t settings_;
  lattice_t lists_;
  std::unordered_set<uint64_t> visited_;
  std::unordered_map<slot_key_t, size_t, slot_hash_t> slots_;  // index in its list
  mutable bool foreign_model_ = false;  // a token of an unbound model was met
};

SONARO_PROFILE_END
}  // namespace sonaro
