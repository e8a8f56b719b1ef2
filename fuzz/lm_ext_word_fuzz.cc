// Words of a client's phrase list given to the language-aware vocabulary
// extension, one word a line (numbers, addresses, compounds, foreign words),
// with the numbers-to-words dictionary and a transliteration network loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_config.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/lm_ext_transcription_check.h"
#include "fuzz/source_file.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_ext_dict.h"

namespace {

// Built once: the extension is model data shared by every word.
std::shared_ptr<sonaro::lm_ext_dict_t> extension() {
  static const std::shared_ptr<sonaro::lm_ext_dict_t> ext = [] {
    const std::string archive = sonaro::fuzz::write_archive(
        "ext.zarc", {{"n2w.json", sonaro::fuzz::source_file("sonaro/text/tests/data/num2words_ru.json")},
                     {"en.bpe", sonaro::fuzz::source_file("sonaro/lm/tests/data/translit_en.bpe")},
                     {"ru.bpe", sonaro::fuzz::source_file("sonaro/lm/tests/data/translit_ru.bpe")},
                     {"translit.numpy", sonaro::fuzz::source_file("sonaro/lm/tests/data/translit.numpy")},
                     {"en.dic", "london\tЛОНДОН\n"}});
    const auto config = sonaro::fuzz::config_of("config.zarc", R"({"ext": {"morphems_dict": "n2w.json",
        "support_langs": "en_US",
        "en_US": {"dict": "en", "in_model": "en", "out_model": "ru", "nn": "translit", "max_len": "4"}}})");
    return std::make_shared<sonaro::lm_ext_dict_t>(config, archive, "ext/");
  }();
  return ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const auto ext = extension();
  for (const std::string& word : split_string_cs(fuzz::as_text(data, size), "\n")) {
    fuzz::check_transcription("lm_ext_word", word, ext->transcribe(word), lm_ext_dict_t::max_word_variants);
  }
  ext->clear();
  return 0;
}
