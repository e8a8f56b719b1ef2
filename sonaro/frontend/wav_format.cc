/*
 * Decodes WAV header fields and samples from raw bytes, building each number byte by byte so that
 * the host's byte order and the buffer's alignment do not matter.
 */
#include "sonaro/frontend/wav_format.h"

#include <cstring>

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) {
  // Each byte is widened before the shift, since a top byte of 128 or more would overflow a signed
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// id has no terminating zero, so exactly four bytes are compared.
bool wav_chunk_t::is(const char (&name)[5]) const { return std::memcmp(id, name, 4) == 0; }

bool read_wav_format(const unsigned char* header, wav_format_t& format) {
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;
  if (le16(header + 20) != 1 || le16(header + 34) != 16) return false;
  format.sample_rate = static_cast<int>(le32(header + 24));
  format.channels = le16(header + 22);
  format.first_chunk = read_wav_chunk(header + 36);
  return true;
}

wav_chunk_t read_wav_chunk(const unsigned char* bytes) {
  wav_chunk_t chunk;
  std::memcpy(chunk.id, bytes, 4);
  chunk.size = le32(bytes + 4);
  return chunk;
}

// Bytes FF FF give 65535, which becomes -1.
int16_t read_wav_sample(const unsigned char* bytes) { return static_cast<int16_t>(le16(bytes)); }

SONARO_PROFILE_END
}  // namespace sonaro
