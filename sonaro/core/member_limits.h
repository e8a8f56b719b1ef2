#pragma once
// The one table of the archive members the engine reads, by kind: the most
// bytes a member of the kind may have, and the most one of its lines may
// have. Each is far above what a model needs and far below what would cost
// memory or time out of proportion. Every member is opened with its kind
// (zarc_map_t::open_file), and its reader refuses it past either bound,
// before it holds more than the bound in memory.

#include <cstdint>
#include <span>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class member_kind_t {
  configuration,   // config.json of a model or component
  number_words,    // num2words JSON dictionaries
  network,         // .numpy network descriptions and tensors
  language_model,  // .lm.bin and .arpa.bin
  bpe,             // .bpe subword models
  stop_words,      // .stop_words
  word_list,       // .dic extension word lists
  lemmas,          // lemma lists
  labels,          // .lab network output labels
  dictionary,      // legacy pronunciation dictionaries, their .gr and symbols
  gr2sym,          // legacy grapheme-to-symbol lists
  recording,       // legacy self-test WAV
  reference_text,  // legacy self-test transcript
};

struct member_limit_t {
  member_kind_t kind;
  const char* name;      // what the refusal calls such a member
  int64_t member_bytes;  // the whole member
  int64_t line_bytes;    // one LF-separated line (what getline may return)
};

inline constexpr int64_t kConfigMemberBytes = int64_t{4} << 20;
// Reading a JSON member, a configuration or a number dictionary with its
// tables, holds at most this many times its bytes at once (the densest
// trees, of one-digit numbers or arrays nested one in another, take some
// 40): a configuration at its limit, under 200 MB.
inline constexpr int64_t kJsonHeapPerByte = 48;
inline constexpr int64_t kNumberWordsMemberBytes = int64_t{16} << 20;
inline constexpr int64_t kDictionaryMemberBytes = int64_t{128} << 20;
// Loading a legacy pronunciation word list holds at most this many times its
// bytes at once (distinct words of a few letters, the densest, take about 20).
inline constexpr int64_t kDictionaryHeapPerByte = 24;

// Every kind, in the order of member_kind_t.
std::span<const member_limit_t> member_limits();
const member_limit_t& member_limit(member_kind_t kind);

// A member refused for its size or the size of one of its lines: to its
// loader the file is unusable, as a missing one is. The message names the
// member and has been logged as an ERROR line (the legacy generation's
// what() is its one fixed text).
class member_over_limit_exception : public model_not_found_exception {
 public:
  explicit member_over_limit_exception(std::string message) : model_not_found_exception(std::move(message)) {}
};

// Logs and throws: the member has `bytes` bytes (-1: more than it said,
// found while reading), more than its kind allows.
[[noreturn]] void refuse_member_size(const std::string& member, const member_limit_t& limit, int64_t bytes);
// Logs and throws: line `line` of the member passes its kind's line bound.
[[noreturn]] void refuse_member_line(const std::string& member, const member_limit_t& limit, int64_t line);

SONARO_PROFILE_END
}  // namespace sonaro
