#pragma once
// The model's test recording: a canonical 16-bit PCM WAV member of the model
// archive (data chunk at byte 44).

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

struct wav_header_t {
  int sample_rate = 0;
  int channels = 0;
  uint32_t sample_count = 0;  // 16-bit values after the header
};

// Reads the 44 header bytes. A reader that is not open gives false silently;
// a short or non-PCM-16 header writes "Unrecognized WAV format: '<entry>" to
// standard error and gives false.
bool parse_wav_header(const std::string& entry_name, sonaro::if_t& reader, wav_header_t& header);

// Replaces `samples` with the member's 16-bit values as unscaled floats
// (channels interleaved; a truncated data part gives fewer samples). False,
// with `samples` untouched, when the member is missing or not such a WAV.
bool read_archive_wav(const std::string& archive_path, const std::string& entry_name, std::vector<float>& samples,
                      wav_header_t& header);

SONARO_PROFILE_END
}  // namespace sorvik0
