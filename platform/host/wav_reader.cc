#include "platform/host/wav_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "tools/terminal_text/printable.h"

namespace platform_host {

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
// The sub-format GUID of an extensible file is the format code followed by
// these fixed bytes.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A chunk id as text, byte by byte: an id read from the wrong place may hold
// a NUL, which would end the message there, and the quote and backslash
// around and in it are escaped too, so that its four bytes read back.
std::string printable_id(const unsigned char* id) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(id[i]);
    if (c == '\\') {
      out += "\\x5C";
    } else if (c == '\'') {
      out += "\\x27";
    } else {
      out += terminal_text::printable(std::string_view(&c, 1));
    }
  }
  return out;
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

  const std::string& path() const { return path_; }

  // The first chunk named `id` after the RIFF header.
  std::optional<Chunk> find(std::string_view id) const {
    std::size_t at = 12;
    while (at < bytes_.size()) {
      if (bytes_.size() - at < 8) fail("truncated chunk header at byte " + std::to_string(at));
      const unsigned char* header = bytes_.data() + at;
      const std::size_t size = le32(header + 4);
      if (size > bytes_.size() - at - 8) {
        fail("chunk '" + printable_id(header) + "' of " +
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
  // A directory opens as a stream and fails only on the first read.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) throw wav_error(path + ": does not exist");
  if (std::filesystem::is_directory(status)) throw wav_error(path + ": is a directory, not a WAV file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw wav_error(path + ": cannot be opened: " + std::strerror(errno));
  try {
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw wav_error(path + ": cannot be read");
    return bytes;
  } catch (const std::ios_base::failure&) {
    throw wav_error(path + ": cannot be read");
  }
}

// What a user knows the encodings by.
std::string format_name(std::uint16_t format) {
  switch (format) {
    case 2: return "ADPCM samples";
    case 6: return "A-law samples";
    case 7: return "mu-law samples";
    case 0x11: return "IMA ADPCM samples";
    case 0x31: return "GSM 6.10 samples";
    case 0x50: return "MPEG samples";
    case 0x55: return "MP3 samples";
    default: return "audio format " + std::to_string(format);
  }
}

struct Encoding {
  std::uint16_t format;  // kPcm or kFloat, after resolving an extensible file
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;  // container bits per sample
};

Encoding read_encoding(const WavBytes& wav, const Chunk& fmt) {
  if (fmt.size < 16) wav.fail("'fmt ' chunk of " + std::to_string(fmt.size) + " bytes is too short");
  Encoding e{le16(fmt.data), le16(fmt.data + 2), le32(fmt.data + 4), le16(fmt.data + 14)};
  if (e.format == kExtensible) {
    if (fmt.size < 40) {
      wav.fail("'fmt ' chunk of " + std::to_string(fmt.size) +
               " bytes is too short for an extensible format");
    }
    const unsigned char* guid = fmt.data + 24;
    if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0) wav.fail("unknown extensible sub-format");
    e.format = le16(guid);
  }
  return e;
}

const char* const kReadable = "the host reads 16-, 24- and 32-bit PCM and 32-bit float";

void check_encoding(const WavBytes& wav, const Encoding& e) {
  if (e.format != kPcm && e.format != kFloat) wav.fail(format_name(e.format) + "; " + kReadable);
  if (e.format == kFloat && e.bits != 32) {
    wav.fail(std::to_string(e.bits) + "-bit float samples; " + kReadable);
  }
  if (e.format == kPcm && e.bits != 16 && e.bits != 24 && e.bits != 32) {
    wav.fail(std::to_string(e.bits) + "-bit samples; " + kReadable);
  }
  // One sox command mends both the channels and the rate.
  const std::string rate = std::to_string(kSampleRate);
  const std::string resample = e.rate != kSampleRate ? " -r " + rate : "";
  if (e.channels != 1) {
    wav.fail(std::to_string(e.channels) + " channels, expected mono; sox makes a mono file: sox " + wav.path() +
             " -c 1" + resample + " <out.wav>");
  }
  if (e.rate != kSampleRate) {
    wav.fail("sample rate " + std::to_string(e.rate) + " Hz, the model wants " + rate +
             " Hz; sox makes such a file: sox " + wav.path() + resample + " <out.wav>");
  }
}

float float_at(const unsigned char* p) {
  float v;
  const std::uint32_t bits = le32(p);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One sample in the 16-bit range: wider integers keep their fraction,
// floats (full scale 1.0) are not clipped.
float sample_at(const unsigned char* p, const Encoding& e) {
  if (e.format == kFloat) return float_at(p) * 32768.0f;
  switch (e.bits) {
    case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p)));
    case 24: {
      // Shifted to the top of 32 bits, so the sign comes with the top byte.
      const std::uint32_t bits = std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 24;
      return static_cast<float>(static_cast<std::int32_t>(bits)) / 65536.0f;
    }
    default: return static_cast<float>(static_cast<std::int32_t>(le32(p))) / 65536.0f;
  }
}

// No audio is NaN or infinite; the engine would hear such a sample as
// silence, so a file holding one is refused rather than recognised changed.
void check_finite(const WavBytes& wav, const Chunk& data) {
  for (std::size_t i = 0; i < data.size / 4; ++i) {
    const float v = float_at(data.data + 4 * i);
    if (std::isfinite(v)) continue;
    const char* what = std::isnan(v) ? "NaN" : v > 0 ? "+infinity" : "-infinity";
    wav.fail("sample " + std::to_string(i) + " (counting from 0) is " + what +
             "; float audio must hold finite numbers");
  }
}

}  // namespace

std::vector<float> read_wav(const std::string& path) {
  const WavBytes wav(path, read_all(path));
  wav.check_riff();
  const std::optional<Chunk> fmt = wav.find("fmt ");
  if (!fmt) wav.fail("no 'fmt ' chunk");
  const Encoding encoding = read_encoding(wav, *fmt);
  check_encoding(wav, encoding);
  const std::optional<Chunk> data = wav.find("data");
  if (!data) wav.fail("no 'data' chunk");
  const std::size_t width = encoding.bits / 8;
  if (data->size % width != 0) {
    wav.fail("'data' chunk of " + std::to_string(data->size) + " bytes does not hold whole " +
             std::to_string(encoding.bits) + "-bit samples");
  }
  if (encoding.format == kFloat) check_finite(wav, *data);
  std::vector<float> samples(data->size / width);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = sample_at(data->data + width * i, encoding);
  return samples;
}

}  // namespace platform_host
