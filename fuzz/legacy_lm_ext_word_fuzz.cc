// Vocabulary words, one a line, transformed by the legacy extension
// dictionary as its language-model component hands it the words the
// pronunciation dictionary cannot spell: numbers and letter-digit mixtures
// through the numbers-to-words dictionary, e-mail and web addresses,
// compounds part by part.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_config.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/lm_ext_transcription_check.h"
#include "fuzz/source_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sorvik0/lm/lm_ext_dict.h"

namespace {

// Built once: the extension is model data shared by every input; its cache
// is emptied after each.
std::shared_ptr<sonaro::lm_ext_dict_t> legacy_word_extension() {
  static const std::shared_ptr<sonaro::lm_ext_dict_t> ext = [] {
    const std::string archive = sonaro::fuzz::write_archive(
        "legacy_ext.zarc", {{"n2w.json", sonaro::fuzz::source_file("sonaro/text/tests/data/num2words_ru.json")}});
    const auto config = sonaro::fuzz::config_of(
        "legacy_ext_config.zarc", R"({"components": {"dec": {"processors": {"dec": {"morphems_dict": "n2w.json"}}}}})");
    auto made = std::make_shared<sonaro::lm_ext_dict_t>(config, archive, "components/dec/processors/dec/");
    if (!made->num2words || !made->email_detector) std::abort();  // the dictionary must have loaded
    return made;
  }();
  return ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  log_t::instance().level = 0;  // the legacy log (fuzz::quiet_log quiets the current one)
  const auto ext = legacy_word_extension();
  const std::vector<std::string> words = split_string_cs(fuzz::as_text(data, size), "\n");
  const std::vector<word_transform_t> records = ext->transform_words(words);
  if (records.size() != words.size()) __builtin_trap();
  for (size_t i = 0; i < words.size(); ++i) {
    fuzz::check_transcription("legacy_lm_ext_word", words[i], records[i], lm_ext_dict_t::max_word_variants);
  }
  ext->cache.clear();
  return 0;
}
