#include "sorvik0/core/archive_wav.h"

#include <cstring>
#include <iostream>

#include "sonaro/core/zarc_map.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN
namespace {

constexpr int64_t kWavHeaderBytes = 44;

uint16_t wav_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t wav_le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool parse_wav_header(const std::string& entry_name, sonaro::if_t& reader, wav_header_t& header) {
  if (!reader.is_open()) return false;
  unsigned char h[kWavHeaderBytes] = {};
  const int64_t got = reader.read(reinterpret_cast<char*>(h), kWavHeaderBytes);
  // Every value after the header is read as one 16-bit sample: a short
  // header or another sample format would turn into noise.
  const bool canonical = got == kWavHeaderBytes && std::memcmp(h, "RIFF", 4) == 0 &&
                         std::memcmp(h + 8, "WAVE", 4) == 0 && wav_le16(h + 20) == 1 && wav_le16(h + 34) == 16;
  if (!canonical) {
    std::cerr << "Unrecognized WAV format: '" << entry_name << std::endl;
    return false;
  }
  header.sample_rate = static_cast<int>(wav_le32(h + 24));
  header.channels = wav_le16(h + 22);
  const int64_t size = reader.size();
  header.sample_count = size > kWavHeaderBytes ? static_cast<uint32_t>(size - kWavHeaderBytes) >> 1 : 0;
  return true;
}

bool read_archive_wav(const std::string& archive_path, const std::string& entry_name, std::vector<float>& samples,
                      wav_header_t& header) {
  sonaro::zarc_map_t archives;
  const sonaro::iof_t reader = archives.open_file(archive_path, entry_name);
  if (!reader || !parse_wav_header(entry_name, *reader, header)) return false;
  // No reserve: the count comes from the archive directory, which may claim
  // far more than the member holds.
  std::vector<float> read;
  for (uint32_t i = 0; i < header.sample_count; ++i) {
    unsigned char b[2];
    if (reader->read(reinterpret_cast<char*>(b), 2) != 2) break;
    read.push_back(static_cast<float>(static_cast<int16_t>(wav_le16(b))));
  }
  samples = std::move(read);
  return true;
}

SONARO_PROFILE_END
}  // namespace sorvik0
