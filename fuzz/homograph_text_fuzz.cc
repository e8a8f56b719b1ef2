// A sentence given to the homograph processor of a tiny model directory:
// found homographs run the tokenizer and the classifier, and only their
// stress marks and case may differ in the result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/homograph_processor.h"

namespace {

// Built once: the model is shared by every sentence.
const tts::nlp::BaseTextProcessor& homograph_processor() {
  static const std::shared_ptr<tts::nlp::BaseTextProcessor> processor = tts::nlp::HomographProcessor::load(
      tts::io::DirectoryModelReader(std::string(SONARO_SOURCE_DIR) + "/kolvar/nlp_models/tests/data"), "homograph_toy");
  return *processor;
}

std::string homograph_plain_lower(std::string text) {
  std::erase(text, '+');
  return tts::nlp::to_lower(text);
}

bool homograph_is_utf8(const std::string& text) {
  try {
    (void)tts::nlp::utf8_to_u32(text);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = sonaro::fuzz::as_text(data, size);
  const bool valid = homograph_is_utf8(text);
  std::string result;
  try {
    result = homograph_processor().process(text);
  } catch (const tts::TTSException& e) {
    if (std::string(e.what()).starts_with("Text too long")) return 0;  // more pieces than positions
    std::fprintf(stderr, "homograph_text: %s\n", e.what());
    std::abort();
  } catch (const std::runtime_error& e) {
    if (valid || std::string(e.what()) != "Invalid UTF-8 sequence") {
      std::fprintf(stderr, "homograph_text: %s\n", e.what());
      std::abort();
    }
    return 0;
  }
  if (!valid || homograph_plain_lower(result) != homograph_plain_lower(text)) {
    std::fprintf(stderr, "homograph_text: the result is another text\n");
    std::abort();
  }
  return 0;
}
