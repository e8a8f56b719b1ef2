/*
 * Reads a WAV member into floats in two steps on one reader: parse_wav_header consumes the header
 * and works out the sample count, then read_archive_wav goes on from that position. The header
 * must therefore be parsed first, on a newly opened reader.
 */
#include "sorvik0/core/archive_wav.h"

#include <iostream>

#include "sonaro/core/zarc_map.h"
#include "sonaro/frontend/wav_format.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

bool parse_wav_header(const std::string& entry_name, sonaro::if_t& reader, wav_header_t& header) {
  if (!reader.is_open()) return false;
  unsigned char h[sonaro::wav_header_bytes] = {};
  const int64_t got = reader.read(reinterpret_cast<char*>(h), sonaro::wav_header_bytes);
  sonaro::wav_format_t format;
  if (got != sonaro::wav_header_bytes || !sonaro::read_wav_format(h, format)) {
    std::cerr << "Unrecognized WAV format: '" << entry_name << std::endl;
    return false;
  }
  header.sample_rate = format.sample_rate;
  header.channels = format.channels;
  // The data is taken to start right after the header.
  const int64_t size = reader.size();
  // A member of 1044 bytes gives 1000 >> 1 = 500 values, or 250 per channel in stereo. The
  // comparison keeps a negative difference out of the unsigned cast.
  header.sample_count =
      size > sonaro::wav_header_bytes ? static_cast<uint32_t>(size - sonaro::wav_header_bytes) >> 1 : 0;
  return true;
}

bool read_archive_wav(const std::string& archive_path, const std::string& entry_name, std::vector<float>& samples,
                      wav_header_t& header) {
  sonaro::zarc_map_t archives;
  const sonaro::iof_t reader = archives.open_file(archive_path, entry_name, sonaro::member_kind_t::recording);
  if (!reader || !parse_wav_header(entry_name, *reader, header)) return false;
  // No reserve: the count comes from the archive directory, which may claim
  // far more than the member holds.
  std::vector<float> read;
  for (uint32_t i = 0; i < header.sample_count; ++i) {
    unsigned char b[2];
    if (reader->read(reinterpret_cast<char*>(b), 2) != 2) break;
    read.push_back(static_cast<float>(sonaro::read_wav_sample(b)));
  }
  // Filled only at the end, so an exception while reading leaves `samples` as it was. After a
  // short read header.sample_count stays larger than samples.size().
  samples = std::move(read);
  return true;
}

SONARO_PROFILE_END
}  // namespace sorvik0
