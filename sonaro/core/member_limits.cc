#include "sonaro/core/member_limits.h"

#include <array>

#include "sonaro/core/log.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = KiB * KiB;

// Members that are one JSON text may be one line; text lists have short
// lines; binary members are read in blocks, their text headers as lines.
// A stop word costs some 500 bytes and 14 us in the phrase model made of
// the list: 1 MiB of them (some 130,000 words) about 70 MB and 2 s.
constexpr std::array<member_limit_t, 13> kLimits{{
    {member_kind_t::configuration, "configuration", kConfigMemberBytes, kConfigMemberBytes},
    {member_kind_t::number_words, "number-to-words dictionary", kNumberWordsMemberBytes, kNumberWordsMemberBytes},
    {member_kind_t::network, "network description", 512 * MiB, 64 * KiB},
    {member_kind_t::language_model, "binary language model", 512 * MiB, 64 * KiB},
    {member_kind_t::bpe, "BPE model", 16 * MiB, 16 * MiB},
    {member_kind_t::stop_words, "stop-word list", 1 * MiB, 4 * KiB},
    {member_kind_t::word_list, "word list", 128 * MiB, 64 * KiB},
    {member_kind_t::lemmas, "lemma list", 128 * MiB, 64 * KiB},
    {member_kind_t::labels, "label list", 16 * MiB, 64 * KiB},
    {member_kind_t::dictionary, "pronunciation dictionary", kDictionaryMemberBytes, 64 * KiB},
    {member_kind_t::gr2sym, "grapheme-to-symbol list", kDictionaryMemberBytes, 64 * KiB},
    {member_kind_t::recording, "recording", 256 * MiB, 256 * MiB},
    {member_kind_t::reference_text, "reference text", 1 * MiB, 1 * MiB},
}};

constexpr bool in_kind_order() {
  for (size_t i = 0; i < kLimits.size(); ++i) {
    if (static_cast<size_t>(kLimits[i].kind) != i) return false;
  }
  return true;
}
static_assert(in_kind_order(), "one row per member kind, in the order of member_kind_t");

}  // namespace

std::span<const member_limit_t> member_limits() { return kLimits; }

const member_limit_t& member_limit(member_kind_t kind) { return kLimits[static_cast<size_t>(kind)]; }

void refuse_member_size(const std::string& member, const member_limit_t& limit, int64_t bytes) {
  std::string text = "Model file '" + visible_text(member) + "' has ";
  text += bytes < 0 ? "more bytes than it states, more" : std::to_string(bytes) + " bytes, more";
  text += " than the " + std::to_string(limit.member_bytes) + " bytes allowed";
  SONARO_LOG(LOG_ERROR) << text;
  throw member_over_limit_exception(text);
}

void refuse_member_line(const std::string& member, const member_limit_t& limit, int64_t line) {
  const std::string text = "Model file '" + visible_text(member) + "': line " + std::to_string(line) +
                           " has more than the " + std::to_string(limit.line_bytes) + " bytes allowed for a line of a " +
                           limit.name;
  SONARO_LOG(LOG_ERROR) << text;
  throw member_over_limit_exception(text);
}

SONARO_PROFILE_END
}  // namespace sonaro
