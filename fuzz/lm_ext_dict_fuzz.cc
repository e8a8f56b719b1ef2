// The vocabulary extension's own files of a model archive (input: the
// numbers-to-words dictionary "n2w.json", kPartSeparator, the foreign word
// list "en.dic", kPartSeparator, words to transcribe, one a line; without
// words a fixed set of numbers, addresses, compounds and foreign words),
// loaded as the language-model component builds its extension, with the
// fixtures' transliteration network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/lm_ext_transcription_check.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_ext_dict.h"

namespace {

std::string ext_source_file(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read once: the network half of the extension is not under test here.
const std::map<std::string, std::string>& network_members() {
  static const std::map<std::string, std::string> members = {
      {"en.bpe", ext_source_file("sonaro/lm/tests/data/translit_en.bpe")},
      {"ru.bpe", ext_source_file("sonaro/lm/tests/data/translit_ru.bpe")},
      {"translit.numpy", ext_source_file("sonaro/lm/tests/data/translit.numpy")}};
  return members;
}

std::shared_ptr<sonaro::json_config_t> ext_config() {
  static const std::shared_ptr<sonaro::json_config_t> config = [] {
    const std::string path = sonaro::fuzz::write_archive(
        "ext_config.zarc", {{"config.json", R"({"ext": {"morphems_dict": "n2w.json", "support_langs": "en_US",
            "en_US": {"dict": "en", "in_model": "en", "out_model": "ru", "nn": "translit", "max_len": "4"}}})"}});
    auto c = std::make_shared<sonaro::json_config_t>();
    if (!c->load(path, "config.json")) std::abort();
    return c;
  }();
  return config;
}

const char* const kDefaultWords =
    "12\n2021\n3,25%\n12.05.2021\n1-й\n5кг\nab7+\n+7 (000) 000-00-00\nivan@mail.ru\nwww.example.org/a_b\n"
    "санкт-петербург\nLondon\nhello\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::vector<std::string> parts = fuzz::split_parts(data, size, 3);
  std::map<std::string, std::string> members = network_members();
  members["n2w.json"] = parts[0];
  members["en.dic"] = parts[1];
  const std::string archive = fuzz::write_archive("ext_dict.zarc", members);
  lm_ext_dict_t ext(ext_config(), archive, "ext/");
  const std::string words = parts[2].empty() ? std::string(kDefaultWords) : parts[2];
  for (const std::string& word : split_string_cs(words, "\n")) {
    fuzz::check_transcription("lm_ext_dict", word, ext.transcribe(word), lm_ext_dict_t::max_word_variants);
  }
  return 0;
}
