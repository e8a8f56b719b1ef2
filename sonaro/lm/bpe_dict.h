#pragma once
// Subword dictionary over a BPE model file (".bpe"). Words are upper-cased
// and stripped of the punctuation marks the model has no subword for, then
// encoded; a word that still holds an unknown subword is spelled through the
// vocabulary extension's variants when there is one.
//
// Thread-safety: after construction transcribe, encode_text, decode and the
// getters only read the encoder (dropout 0.0); the extension's transcribe
// follows the extension's own rules. clear_ext runs before sharing.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/lm/bpe/bpe_base_encoder.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/lm/lm_ext_dict_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class bpe_dict_t : public dict_base_t {
 public:
  // Reads the model `file_name` from the model archive at `archive_path`
  // (the archive is closed again before the constructor returns). A missing
  // file throws model_not_found_exception "BPE DICT: Dict file not found: "
  // + file_name; a damaged model throws the encoder's exceptions.
  bpe_dict_t(const std::string& archive_path, const std::string& file_name, std::shared_ptr<lm_ext_dict_base_t> ext,
             float dropout);
  // The same from a reader already opened on `file_name`.
  bpe_dict_t(iof_t model_file, const std::string& file_name, std::shared_ptr<lm_ext_dict_base_t> ext,
             float dropout);

  dict_transcription_t transcribe(std::string word) override;
  std::string decode(std::vector<int16_t> ids) override;
  std::vector<int32_t> encode_text(std::string text, bool* has_unknown, int mode) override;
  int32_t vocab_size() override { return encoder->vocab_size(); }
  int16_t unk_id() override { return encoder->unk_id(); }
  int16_t pad_id() override { return encoder->pad_id(); }
  int16_t eos_id() override { return encoder->eos_id(); }
  std::string id_to_subword(int32_t id) override { return encoder->id_to_subword(id, false); }
  void clear_ext() override;

 private:
  bool has_unknown_id(const std::vector<int16_t>& ids) const;

  std::unordered_set<char> missing_punctuation;
  std::shared_ptr<bpe::base_encoder_t> encoder;
  std::shared_ptr<lm_ext_dict_base_t> ext;
  float dropout = 0.0f;
};

SONARO_PROFILE_END
}  // namespace sonaro
