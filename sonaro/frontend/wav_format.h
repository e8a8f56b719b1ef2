#pragma once
// The canonical 44-byte WAV header, as both the PCM processor and the
// legacy self-test's archive reader read it: only 16-bit PCM in a RIFF/WAVE
// file is sound, since every sample is read as a 16-bit value. Where the
// data begins is each reader's own business.

#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr int wav_header_bytes = 44;
inline constexpr int wav_chunk_header_bytes = 8;

struct wav_chunk_t {
  char id[4] = {};
  uint32_t size = 0;  // of the body, without the pad byte of an odd size

  bool is(const char (&name)[5]) const;
};

struct wav_format_t {
  int sample_rate = 0;
  int channels = 0;
  wav_chunk_t first_chunk;  // the header's last 8 bytes: the chunk after "fmt "
};

// Reads `header` (wav_header_bytes bytes). False, with `format` untouched,
// unless it starts "RIFF", holds "WAVE" and is PCM (format 1) of 16 bits.
bool read_wav_format(const unsigned char* header, wav_format_t& format);
// A chunk header of wav_chunk_header_bytes bytes.
wav_chunk_t read_wav_chunk(const unsigned char* bytes);
// One little-endian 16-bit sample.
int16_t read_wav_sample(const unsigned char* bytes);

SONARO_PROFILE_END
}  // namespace sonaro
