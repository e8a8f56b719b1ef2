// Words of a client's phrase list given to the language-aware vocabulary
// extension, one word a line (numbers, addresses, compounds, foreign words),
// with the numbers-to-words dictionary and a transliteration network loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/lm_ext_transcription_check.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_ext_dict.h"

namespace {

std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built once: the extension is model data shared by every word.
std::shared_ptr<sonaro::lm_ext_dict_t> extension() {
  static const std::shared_ptr<sonaro::lm_ext_dict_t> ext = [] {
    const std::string archive = sonaro::fuzz::write_archive(
        "ext.zarc", {{"n2w.json", source_file("sonaro/text/tests/data/num2words_ru.json")},
                     {"en.bpe", source_file("sonaro/lm/tests/data/translit_en.bpe")},
                     {"ru.bpe", source_file("sonaro/lm/tests/data/translit_ru.bpe")},
                     {"translit.numpy", source_file("sonaro/lm/tests/data/translit.numpy")},
                     {"en.dic", "london\tЛОНДОН\n"}});
    const std::string config_path = sonaro::fuzz::write_archive(
        "config.zarc", {{"config.json", R"({"ext": {"morphems_dict": "n2w.json", "support_langs": "en_US",
            "en_US": {"dict": "en", "in_model": "en", "out_model": "ru", "nn": "translit", "max_len": "4"}}})"}});
    auto config = std::make_shared<sonaro::json_config_t>();
    if (!config->load(config_path, "config.json")) std::abort();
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
    fuzz::check_transcription("lm_ext_word", word, ext->transcribe(word));
  }
  ext->clear();
  return 0;
}
