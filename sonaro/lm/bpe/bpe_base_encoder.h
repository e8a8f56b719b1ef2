#pragma once
// Byte-pair-encoding subword model: the characters it knows and its merge
// rules in priority order (model file ".bpe"), turning sentences into
// subword ids or texts and ids back into text.
//
// Model file, lines of decimal integers separated by blanks or tabs:
//   "C R"; C lines "code_point id"; R lines "x y z" (x followed by y merges
//   into z, earlier lines first); then "unknown pad begin end" (-1 for a
//   token the model lacks; missing or malformed leaves all four at -1).
// Ids are 16-bit wherever they are handed out, so every id must lie in
// [0, 32767]; a file with a larger one is refused. The ids must be exactly
// 0 .. vocab_size() - 1, each a character, a merge result or a special
// token. Any id may be 0: models often put the blank/pad at id 0, and a real
// subword of id 0 is kept.
//
// Thread-safety: after construction only read; encoding from many threads at
// once is safe. A non-zero dropout draws from the engine's one shared
// generator under its mutex, so concurrent callers see an interleaved sequence.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN

// The word marker U+2581: starts every word, stands for the blank in text.
inline constexpr uint32_t kWordMarker = 0x2581;
inline constexpr int32_t kMaxSubwordId = 32767;

struct encoding_config_t {
  bool bos = false;
  bool eos = false;
  bool reverse = false;
  double dropout_prob = 0.0;
};

enum class output_type_t { ids, pieces };

struct decode_result_t {
  std::vector<int16_t> ids;
  std::vector<std::string> pieces;
};

struct bpe_rule_t {
  int32_t x, y, z;
};

struct special_tokens_t {
  int32_t pad = -1;
  int32_t unknown = -1;
  int32_t begin = -1;
  int32_t end = -1;
};

class base_encoder_t {
 public:
  // Loads the model; throws sonaro::model_not_found_exception with the load
  // error text ("Can not open file with BPE model", "Can not parse file with
  // BPE model", an id out of range, a model without the word marker, with
  // ids that do not fill the vocabulary, or spelling too many characters);
  // integer conversion errors pass as std::invalid_argument / out_of_range.
  explicit base_encoder_t(sonaro::iof_t model_file);

  // Subword ids of `text`; throws sonaro::incorrect_use_exception when a
  // begin or end token is asked for and the model has none.
  std::vector<int16_t> encode(const std::string& text, bool bos, bool eos, bool reverse, double dropout_prob) const;
  decode_result_t encode_sentence(const std::string& text, const encoding_config_t& config,
                                  output_type_t output) const;
  // Subwords joined, word markers as blanks, one leading blank dropped;
  // ids in `ignore` are left out. Out-of-range ids throw.
  std::string decode(const std::vector<int16_t>& ids, const std::unordered_set<int16_t>& ignore) const;
  // Text of one id; with `marker_as_blank` a leading word marker becomes " ".
  // Throws sonaro::incorrect_use_exception for an id outside the vocabulary.
  std::string id_to_subword(int32_t id, bool marker_as_blank) const;
  // Id of a subword text, the unknown id when the model has none.
  int16_t subword_to_id(const std::string& text) const;

  int32_t vocab_size() const;
  int16_t unk_id() const { return static_cast<int16_t>(special_.unknown); }
  int16_t pad_id() const { return static_cast<int16_t>(special_.pad); }
  int16_t eos_id() const { return static_cast<int16_t>(special_.end); }
  int16_t bos_id() const { return static_cast<int16_t>(special_.begin); }

 private:
  struct pair_hash_t {
    size_t operator()(uint64_t v) const { return std::hash<uint64_t>()(v); }
  };
  static uint64_t pair_key(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
  }

  void load(sonaro::iof_t file);
  void check_ids() const;
  void build_tables();
  std::string recipe_text(int32_t id, size_t first_char) const;
  void encode_word(const std::vector<uint32_t>& cps, size_t begin, size_t end, double dropout_prob,
                   output_type_t output, decode_result_t& result) const;

  std::unordered_map<uint32_t, uint32_t> char_to_id_;
  std::vector<bpe_rule_t> rules_;
  special_tokens_t special_;
  std::unordered_map<uint32_t, uint32_t> id_to_char_;
  std::unordered_map<int32_t, std::vector<uint32_t>> recipe_;
  std::unordered_map<std::string, int32_t> subword_ids_;
  std::unordered_map<uint64_t, int32_t, pair_hash_t> rule_index_;
  std::vector<uint32_t> char_order_;  // code points in file order, for deterministic tables
};

SONARO_PROFILE_END
}  // namespace bpe
