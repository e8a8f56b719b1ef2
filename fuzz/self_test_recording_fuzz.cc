// The legacy self-test's members of a model archive: the test recording and
// its reference text. The input is the recording, kPartSeparator, the text.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/log.h"
#include "sorvik0/core/archive_text.h"
#include "sorvik0/core/archive_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::log_t::instance().level = 0;
  const std::vector<std::string> parts = sonaro::fuzz::split_parts(data, size, 2);
  const std::string archive =
      sonaro::fuzz::write_archive("selftest.zarc", {{"test/rec.wav", parts[0]}, {"test/rec.wav.txt", parts[1]}});
  std::vector<float> samples;
  sorvik0::wav_header_t header;
  if (sorvik0::read_archive_wav(archive, "test/rec.wav", samples, header) && samples.size() > header.sample_count) {
    __builtin_trap();
  }
  (void)sorvik0::read_archive_text(archive, "test/rec.wav.txt");
  return 0;
}
