// Language models built from a user's weighted phrases: one phrase a line,
// "weight<TAB>phrase" or the phrase alone (weight 0).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/lm_score_some.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/lm/lm_multi_arpa.h"

// Splits the input into phrases with weights, builds a model from them and, if the build succeeds,
// scores some of its words.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  weighted_phrases_t phrases;
  for (const std::string& line : split_string_cs(fuzz::as_text(data, size), "\n")) {
    const size_t tab = line.find('\t');
    float weight = 0.0f;
    std::string text = line;
    if (tab != std::string::npos) {
      // A weight that raises runtime_exception stays 0, and its phrase is still added.
      try {
        weight = string_to_float(line.substr(0, tab));
      } catch (const runtime_exception&) {
      }
      text = line.substr(tab + 1);
    }
    phrases.emplace_back(text, weight);
  }
  multi_arpa_t lm;
  // The input's length picks the flag, 7 bytes giving true and 8 false, so no input byte is spent
  // on it.
  if (!lm.create_from_phrases(phrases, size % 2 == 1)) return 0;
  fuzz::score_some(lm);
  return 0;
}
