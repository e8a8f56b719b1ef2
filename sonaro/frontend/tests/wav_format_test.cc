// The canonical WAV header that both the PCM processor and the legacy
// archive reader read, on files built byte by byte (wav_writer.h).

#include "sonaro/frontend/wav_format.h"

#include <gtest/gtest.h>

#include <string>

#include "sonaro/frontend/tests/wav_writer.h"

namespace sonaro::testing {
namespace {

// The pointer refers to the string's own buffer, so the string must outlive every use of it.
const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(WavFormat, ReadsTheCanonicalFields) {
  wav_spec_t stereo;
  stereo.channels = 2;
  stereo.rate = 8000;
  wav_spec_t listed;
  // The body has an odd length on purpose: the size field must read 3, without the pad byte that
  // chunk() appends.
  listed.chunks_before_data = {{"LIST", "abc"}};
  const struct {
    const char* what;
    std::string bytes;
    int rate, channels;
    const char* first_chunk;
    uint32_t first_size;
  } cases[] = {
      {"mono", wav_bytes(wav_spec_t{}, {1, -2, 3}), 16000, 1, "data", 6},
      {"stereo at 8 kHz", wav_bytes(stereo, {1, 2, 3, 4}), 8000, 2, "data", 8},
      {"a list before the data", wav_bytes(listed, {7}), 16000, 1, "LIST", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // read_wav_format() gets a pointer and no length, so the caller has to make sure that a full
    // header is there.
    ASSERT_GE(c.bytes.size(), static_cast<std::size_t>(wav_header_bytes));
    wav_format_t f;
    ASSERT_TRUE(read_wav_format(bytes_of(c.bytes), f));
    EXPECT_EQ(f.sample_rate, c.rate);
    EXPECT_EQ(f.channels, c.channels);
    // The id is four characters, so the string is built with an explicit length instead of relying
    // on a terminator.
    EXPECT_EQ(std::string(f.first_chunk.id, 4), c.first_chunk);
    EXPECT_EQ(f.first_chunk.size, c.first_size);
  }
}

TEST(WavFormat, RefusesAllButSixteenBitPcmInRiffWave) {
  // Each spec departs from the accepted default in one field, so a refusal has a single cause.
  wav_spec_t rifx, float_format, eight, twenty_four;
  rifx.riff = false;
  float_format.format = 3;
  eight.bits = 8;
  twenty_four.bits = 24;
  std::string not_wave = wav_bytes(wav_spec_t{}, {1});
  // Bytes 8 to 11 hold the form type, after the RIFF id and the size; the replacement keeps the
  // length.
  not_wave.replace(8, 4, "AVI ");
  const std::pair<const char*, std::string> cases[] = {
      {"RIFX", wav_bytes(rifx, {1})},           {"not WAVE", not_wave},
      {"float", wav_bytes(float_format, {1})}, {"8 bits", wav_bytes(eight, {1})},
      {"24 bits", wav_bytes(twenty_four, {1})},
  };
  for (const auto& [what, bytes] : cases) {
    wav_format_t f;
    f.sample_rate = 99;
    EXPECT_FALSE(read_wav_format(bytes_of(bytes), f)) << what;
    EXPECT_EQ(f.sample_rate, 99) << what << ": left untouched";
  }
}

TEST(WavFormat, ChunkHeadersAndSamples) {
  // 70000 is 0x11170, too large for 16 bits, so a reader that used only the two low size bytes
  // would return 4464.
  const std::string bytes = chunk("LIST", std::string(70000, 'x'));
  const wav_chunk_t c = read_wav_chunk(bytes_of(bytes));
  EXPECT_TRUE(c.is("LIST"));
  EXPECT_FALSE(c.is("data"));
  EXPECT_EQ(c.size, 70000u);
  // Little-endian pairs: 34 12 is 0x1234, ff ff is -1, and 00 80 is 0x8000, the lowest 16-bit
  // value.
  const unsigned char samples[] = {0x34, 0x12, 0xff, 0xff, 0x00, 0x80};
  EXPECT_EQ(read_wav_sample(samples), 0x1234);
  EXPECT_EQ(read_wav_sample(samples + 2), -1);
  EXPECT_EQ(read_wav_sample(samples + 4), -32768);
}

}  // namespace
}  // namespace sonaro::testing
