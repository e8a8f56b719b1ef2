/*
 * Turns a wav_spec_t and a list of samples into the complete bytes of a file, held in a
 * std::string. wav_bytes() lays out the format fields with put16() and put32(), wraps each part
 * with chunk(), and puts the outer id and size in front; write_file() stores such a string on
 * disk. Fields are written as given, without checks, so a spec can describe a header that a reader
 * must refuse.
 */
#pragma once
// Builds WAV files byte by byte for tests, including malformed ones.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace sonaro::testing {

struct wav_spec_t {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 16000;
  uint16_t bits = 16;
  std::vector<std::pair<std::string, std::string>> chunks_before_data;  // id, body
  std::vector<std::pair<std::string, std::string>> chunks_after_data;
  bool riff = true;
};

inline void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline std::string chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  put32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() % 2) s.push_back('\0');  // pad byte
  return s;
}

// Samples are interleaved 16-bit values.
inline std::string wav_bytes(const wav_spec_t& w, const std::vector<int16_t>& samples) {
  std::string fmt;
  put16(fmt, w.format);
  put16(fmt, w.channels);
  put32(fmt, w.rate);
  put32(fmt, w.rate * w.channels * (w.bits / 8));
  put16(fmt, static_cast<uint16_t>(w.channels * (w.bits / 8)));
  put16(fmt, w.bits);
  std::string data;
  // Samples take two bytes each whatever bits says.
  for (int16_t v : samples) put16(data, static_cast<uint16_t>(v));
  std::string body = "WAVE" + chunk("fmt ", fmt);
  for (const auto& [id, b] : w.chunks_before_data) body += chunk(id, b);
  body += chunk("data", data);
  for (const auto& [id, b] : w.chunks_after_data) body += chunk(id, b);
  std::string file = w.riff ? "RIFF" : "RIFX";
  // The size leaves out the 8 bytes of id and size: three mono samples give 4 + 24 + 14 = 42.
  put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

inline std::string write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace sonaro::testing
