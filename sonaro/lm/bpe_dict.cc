/*
 * Turns words into subword ids in two tries: transcribe encodes the cleaned upper-case word, and
 * only when an unknown id turns up asks the extension for variants and keeps those that encode
 * completely. encode_text runs the words of a text, save those that start with '<', through
 * transcribe and joins the results with pads. Both rest on the set of unsupported marks that the
 * constructor gathers once from the encoder.
 */
#include "sonaro/lm/bpe_dict.h"

#include <algorithm>
#include <unordered_set>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {
iof_t open_in_archive(const std::string& archive_path, const std::string& file_name) {
  zarc_map_t registry;
  return registry.open_file(archive_path, file_name, member_kind_t::bpe);
}
}  // namespace

bpe_dict_t::bpe_dict_t(const std::string& archive_path, const std::string& file_name,
                       std::shared_ptr<lm_ext_dict_base_t> ext_dict, float dropout_prob)
    : bpe_dict_t(open_in_archive(archive_path, file_name), file_name, std::move(ext_dict), dropout_prob) {}

bpe_dict_t::bpe_dict_t(iof_t model_file, const std::string& file_name, std::shared_ptr<lm_ext_dict_base_t> ext_dict,
                       float dropout_prob)
    : ext(std::move(ext_dict)), dropout(dropout_prob) {
  if (!model_file || !model_file->is_open()) {
    throw model_not_found_exception("BPE DICT: Dict file not found: " + file_name);
  }
  encoder = std::make_shared<bpe::base_encoder_t>(std::move(model_file));
  // Needs the encoder made above; a mark counts as missing when its one-byte string maps to the
  // unknown id.
  for (const char c : punctuation_set()) {
    if (encoder->subword_to_id(std::string(1, c)) == encoder->unk_id()) missing_punctuation.insert(c);
  }
}

bool bpe_dict_t::has_unknown_id(const std::vector<int16_t>& ids) const {
  return std::find(ids.begin(), ids.end(), encoder->unk_id()) != ids.end();
}

dict_transcription_t bpe_dict_t::transcribe(std::string word) {
  std::string w = word;
  utf8_to_upper(w);
  // Walks backwards because erase shifts only the bytes behind i, so the positions still to visit
  // stay valid.
  for (size_t i = w.size(); i-- > 0;) {
    if (missing_punctuation.count(w[i])) w.erase(i, 1);
  }
  std::vector<int16_t> ids = encoder->encode(w, false, false, false, dropout);
  if (!has_unknown_id(ids)) return {word, {std::move(ids)}};
  if (!ext) {
    SONARO_LOG(LOG_DEBUG) << "BPE DICT: can't create transcript from transform " << word;
    return {word, {}};
  }
  // The extension gets the word as passed in, not the stripped upper-case copy.
  const word_transform_t t = ext->transcribe(word);
  dict_transcription_t result{word, {}};
  for (std::string v : t.parts) {
    utf8_to_upper(v);
    std::vector<int16_t> variant = encoder->encode(v, false, false, false, 0.0);
    if (!has_unknown_id(variant)) result.spellings.push_back(std::move(variant));
  }
  if (!result.spellings.empty()) {
    for (const auto& v : t.parts) SONARO_LOG(LOG_DEBUG) << "BPE DICT: transform for " << word << "->" << v;
    return result;
  }
  SONARO_LOG(LOG_DEBUG) << "BPE DICT: can't make transform for " << word;
  SONARO_LOG(LOG_DEBUG) << "BPE DICT: can't create transcript from transform " << word;
  return result;
}

// For words spelled {5, 6} and {7} with pad 0, mode 1 gives 0 5 6 0 7 0, mode 2 gives 0 5 0 6 0 7
// 0 and mode 3 gives 0 5 6 7 0.
std::vector<int32_t> bpe_dict_t::encode_text(std::string text, bool* has_unknown, int mode) {
  if (has_unknown) *has_unknown = false;
  std::vector<int32_t> out;
  const int32_t pad = encoder->pad_id();
  if (mode == 3) out.push_back(pad);
  for (const std::string& word : split_string(text, " ")) {
    if (word[0] == '<') continue;
    if (mode == 1) out.push_back(pad);
    const dict_transcription_t r = transcribe(word);
    // A word without a spelling still takes one place in the output, as the unknown id.
    if (r.spellings.empty()) {
      if (has_unknown) *has_unknown = true;
      if (mode == 2) out.push_back(pad);
      out.push_back(encoder->unk_id());
      continue;
    }
    // Only the first spelling counts, so the order of the extension's variants decides here.
    for (const int16_t id : r.spellings.front()) {
      if (mode == 2) out.push_back(pad);
      out.push_back(id);
    }
  }
  if (mode > 0) out.push_back(pad);
  return out;
}

std::string bpe_dict_t::decode(std::vector<int16_t> ids) {
  return encoder->decode(ids, {encoder->pad_id(), encoder->unk_id()});
}

void bpe_dict_t::clear_ext() {
  if (ext) ext->clear();
}

SONARO_PROFILE_END
}  // namespace sonaro
