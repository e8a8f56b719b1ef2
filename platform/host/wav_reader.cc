#include "platform/host/wav_reader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace platform_host {

namespace {

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Chunk {
  const unsigned char* data;
  std::size_t size;
};

class WavBytes {
 public:
  WavBytes(std::string path, std::vector<unsigned char> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}

  [[noreturn]] void fail(const std::string& defect) const {
    throw wav_error(path_ + ": " + defect);
  }

  // The first chunk named `id` after the RIFF header.
  std::optional<Chunk> find(std::string_view id) const {
    std::size_t at = 12;
    while (at < bytes_.size()) {
      if (bytes_.size() - at < 8) fail("truncated chunk header at byte " + std::to_string(at));
      const unsigned char* header = bytes_.data() + at;
      const std::size_t size = le32(header + 4);
      if (size > bytes_.size() - at - 8) {
        fail("chunk '" + std::string(reinterpret_cast<const char*>(header), 4) + "' of " +
             std::to_string(size) + " bytes runs past the end of the file");
      }
      if (std::memcmp(header, id.data(), 4) == 0) return Chunk{header + 8, size};
      at += 8 + size + (size & 1);
    }
    return std::nullopt;
  }

  void check_riff() const {
    if (bytes_.size() < 12 || std::memcmp(bytes_.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes_.data() + 8, "WAVE", 4) != 0) {
      fail("not a RIFF/WAVE file");
    }
  }

 private:
  std::string path_;
  std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw wav_error(path + ": cannot be opened");
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) throw wav_error(path + ": cannot be read");
  return bytes;
}

}  // namespace

std::vector<float> read_wav(const std::string& path) {
  const WavBytes wav(path, read_all(path));
  wav.check_riff();
  const std::optional<Chunk> fmt = wav.find("fmt ");
  if (!fmt) wav.fail("no 'fmt ' chunk");
  if (fmt->size < 16) wav.fail("'fmt ' chunk of " + std::to_string(fmt->size) + " bytes is too short");
  const std::uint16_t format = le16(fmt->data);
  const std::uint16_t channels = le16(fmt->data + 2);
  const std::uint32_t rate = le32(fmt->data + 4);
  const std::uint16_t bits = le16(fmt->data + 14);
  if (format != 1) wav.fail("audio format " + std::to_string(format) + " is not PCM (1)");
  if (bits != 16) wav.fail(std::to_string(bits) + "-bit samples, expected 16-bit");
  if (channels != 1) wav.fail(std::to_string(channels) + " channels, expected mono");
  if (rate != kSampleRate) {
    wav.fail("sample rate " + std::to_string(rate) + " Hz, expected " +
             std::to_string(kSampleRate) + " Hz");
  }
  const std::optional<Chunk> data = wav.find("data");
  if (!data) wav.fail("no 'data' chunk");
  if (data->size % 2 != 0) wav.fail("'data' chunk holds an odd number of bytes");
  std::vector<float> samples(data->size / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(data->data + 2 * i)));
  }
  return samples;
}

}  // namespace platform_host
