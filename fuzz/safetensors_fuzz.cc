// Weights files of a synthesis model directory, read whole and handed to the
// safetensors reader as the model loader does.
#include <cstddef>
#include <cstdint>

#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const tts::io::ParameterDict dict = tts::io::load_safetensors(reinterpret_cast<const char*>(data), size);
    (void)dict;
  } catch (const tts::TTSException&) {
    // A refused file is the expected answer to a malformed one.
  }
  return 0;
}
