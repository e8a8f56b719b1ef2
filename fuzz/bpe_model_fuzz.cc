// BPE models of a model archive, loaded as a subword dictionary and used
// the way the language-model component and the decoders use it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/lm/bpe_dict.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "bpe_model: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string archive = fuzz::write_archive("bpe.zarc", {{"m.bpe", fuzz::as_text(data, size)}});
  std::shared_ptr<bpe_dict_t> dict;
  try {
    dict = std::make_shared<bpe_dict_t>(archive, "m.bpe", nullptr, 0.0f);
  } catch (const model_not_found_exception&) {
    return 0;
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
    return 0;
  }
  // Words spelled from the model's own subwords, and some it lacks.
  const int32_t vocab = dict->vocab_size();
  std::string text = "один x ";
  for (int32_t id = 0; id < vocab && id < 48; ++id) {
    text += dict->id_to_subword(id);
    if (id % 3 == 2) text += ' ';
  }
  bool has_unknown = false;
  (void)dict->encode_text(text, &has_unknown, 1);
  for (const std::string& word : {std::string("один"), std::string("ab"), text}) {
    for (const auto& spelling : dict->transcribe(word).spellings) {
      bool negative = false;
      for (const int16_t id : spelling) {
        if (id >= vocab) fault("the encoder produced an id beyond the vocabulary");
        negative = negative || id < 0;
      }
      try {
        (void)dict->decode(spelling);
      } catch (const incorrect_use_exception&) {
        // Only a model without an unknown id hands out -1.
        if (!negative) fault("decode refused the encoder's ids");
      }
    }
  }
  return 0;
}
