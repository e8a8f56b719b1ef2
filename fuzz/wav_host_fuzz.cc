// The WAV files the host program feeds a component.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = sonaro::fuzz::write_scratch("host.wav", sonaro::fuzz::as_text(data, size));
  try {
    (void)platform_host::read_wav(path);
  } catch (const platform_host::wav_error&) {
  }
  return 0;
}
