#pragma once
// Writes small WAV files for the host tests, field by field, so that each
// defect the reader must refuse can be made on purpose.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace platform_host_test {

struct WavSpec {
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  std::vector<std::int16_t> samples{};
  std::string sample_bytes{};  // the data chunk's bytes, instead of `samples` when not empty
  bool extensible = false;   // an extensible format chunk whose sub-format is `format`
  bool write_fmt = true;
  bool write_data = true;
  std::int64_t data_size = -1;  // the size field of the data chunk; -1: the true size
  bool list_chunk_first = false;  // an odd-sized chunk before the format chunk
};

inline void put16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
inline void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

inline std::string wav_bytes(const WavSpec& s) {
  std::string body = "WAVE";
  if (s.list_chunk_first) {
    body += "LIST";
    put32(body, 3);
    body += "abc";
    body += '\0';  // pad byte
  }
  if (s.write_fmt) {
    body += "fmt ";
    put32(body, s.extensible ? 40 : 16);
    put16(body, s.extensible ? 0xFFFE : s.format);
    put16(body, s.channels);
    put32(body, s.rate);
    put32(body, s.rate * s.channels * s.bits / 8);
    put16(body, static_cast<std::uint16_t>(s.channels * s.bits / 8));
    put16(body, s.bits);
    if (s.extensible) {
      put16(body, 22);      // extension size
      put16(body, s.bits);  // valid bits
      put32(body, 4);       // channel mask: front centre
      put16(body, s.format);
      body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
  }
  if (s.write_data) {
    std::string data = s.sample_bytes;
    if (data.empty()) {
      for (std::int16_t v : s.samples) put16(data, static_cast<std::uint16_t>(v));
    }
    body += "data";
    put32(body, s.data_size < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(s.data_size));
    body += data;
    if (data.size() % 2 != 0) body += '\0';  // pad byte
  }
  std::string file = "RIFF";
  put32(file, static_cast<std::uint32_t>(body.size()));
  return file + body;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void write_wav(const std::string& path, const WavSpec& spec) {
  write_file(path, wav_bytes(spec));
}

}  // namespace platform_host_test
