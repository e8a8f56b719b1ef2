// The legacy language-model component loaded from a model archive: its
// grapheme rules, binary n-gram model (either kind), stop-word list (the
// stop-words model built from it), and the dictionary files it falls back
// to, spelled into the lexical tree; the words none of them spells go to
// its extension dictionary, configured with the committed numbers-to-words
// dictionary. The input holds the six members in this order, cut by the
// part separator; an empty part is a missing member.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_config.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/source_file.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/json_config.h"
#include "sorvik0/lm/lm_component.h"
#include "sorvik0/lm/lm_ext_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::vector<std::string> parts = fuzz::split_parts(data, size, 6);
  const char* const names[] = {"m.gr2sym", "m.lm.bin", "m.arpa.bin", "m.stop_words", "m.dic", "m.sym"};
  std::map<std::string, std::string> members;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) members.emplace(names[i], parts[i]);
  }
  if (members.empty()) return 0;
  static const std::string n2w = fuzz::source_file("sonaro/text/tests/data/num2words_ru.json");
  members.emplace("n2w.json", n2w);
  const std::string archive = fuzz::write_archive("legacy_dec.zarc", members);
  static const std::shared_ptr<json_config_t> config = fuzz::config_of(
      "legacy_dec_config.zarc", R"({"components": {"dec": {"processors": {"dec": {"morphems_dict": "n2w.json"}}}}})");
  auto params = std::make_shared<lm_extra_params_t>();
  params->lm_name = "m";
  try {
    const auto c = make_lm_component("dec", archive, config, params);
    const auto& lm = static_cast<const lm_component_t&>(*c);
    if (!lm.ext_dict || !lm.ext_dict->num2words) std::abort();  // the dictionary must have loaded
    if (lm.lextree) {
      for (const auto& node : lm.lextree->nodes) {
        if (node.symbol < 0 || node.symbol >= lm.symbol_count()) __builtin_trap();
      }
    }
  } catch (const model_not_found_exception&) {
  } catch (const incorrect_use_exception&) {
  } catch (const std::range_error&) {  // malformed UTF-8
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
  }
  return 0;
}
