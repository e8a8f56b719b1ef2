/*
 * Checks read_wav end to end: a test describes a file in a WavSpec, or edits the bytes of a good
 * one, writes it to disk and compares the samples, or the exact text of the wav_error, with what
 * it expects. The files go by bare names into the working directory, and in.wav and bad.wav are
 * written anew for case after case, so tests that share a directory must not run at the same time.
 */
#include "platform/host/wav_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/tests/wav_test_file.h"

namespace {

using namespace platform_host_test;

TEST(WavReader, SamplesKeepTheSixteenBitRange) {
  WavSpec spec;
  // Both ends of the range and both signs: scaling, clipping or a lost sign would change at least
  // one value.
  spec.samples = {0, 1, -1, 32767, -32768, 1234};
  spec.list_chunk_first = true;  // chunks before the format are skipped, pad included
  write_wav("in.wav", spec);
  EXPECT_EQ(platform_host::read_wav("in.wav"),
            (std::vector<float>{0.0f, 1.0f, -1.0f, 32767.0f, -32768.0f, 1234.0f}));
}

TEST(WavReader, EmptyDataChunkGivesNoSamples) {
  // A default spec still has a data chunk, of size 0, whose header ends exactly at the end of the
  // file; only a missing chunk is an error.
  write_wav("empty.wav", WavSpec{});
  EXPECT_TRUE(platform_host::read_wav("empty.wav").empty());
}

// Little-endian bytes of each width; the expected values are the samples
// in the 16-bit range worked out by hand (24-bit: value / 256, 32-bit
// integer: value / 65536, float: value * 32768).
TEST(WavReader, ReadsWiderIntegersAndFloatsPlainAndExtensible) {
  // The lengths are given because the bytes contain NULs, where a plain literal would end. Nine
  // bytes also make an odd-sized chunk: a pad byte follows, but the size field stays 9, three
  // whole samples.
  const std::string int24 = std::string("\x00\x80\x00" "\xFF\xFF\xFF" "\x00\x00\x80", 9);
  const std::string int32 = std::string("\x00\x00\x00\x40" "\x00\x80\xFF\xFF" "\x00\x00\x00\x80", 12);
  const std::string float32 = std::string("\x00\x00\x00\x3F" "\x00\x00\x80\xBF" "\x00\x00\x00\x00", 12);
  // 00 80 00 is 0x008000 = 32768, and 32768 / 256 = 128.
  const std::vector<float> int24_values{128.0f, -1.0f / 256.0f, -32768.0f};
  // 00 80 FF FF is 0xFFFF8000 = -32768, and -32768 / 65536 = -0.5.
  const std::vector<float> int32_values{16384.0f, -0.5f, -32768.0f};
  const std::vector<float> float_values{16384.0f, -32768.0f, 0.0f};
  struct Case {
    const char* name;
    WavSpec spec;
    std::vector<float> samples;
  };
  const Case cases[] = {
      {"16-bit extensible", {.samples = {7, -7}, .extensible = true}, {7.0f, -7.0f}},
      {"24-bit", {.bits = 24, .sample_bytes = int24}, int24_values},
      {"24-bit extensible", {.bits = 24, .sample_bytes = int24, .extensible = true}, int24_values},
      {"32-bit", {.bits = 32, .sample_bytes = int32}, int32_values},
      {"32-bit extensible", {.bits = 32, .sample_bytes = int32, .extensible = true}, int32_values},
      {"float", {.format = 3, .bits = 32, .sample_bytes = float32}, float_values},
      {"float extensible", {.format = 3, .bits = 32, .sample_bytes = float32, .extensible = true}, float_values},
  };
  for (const Case& c : cases) {
    write_wav("in.wav", c.spec);
    EXPECT_EQ(platform_host::read_wav("in.wav"), c.samples) << c.name;
  }
}

TEST(WavReader, RefusesWhatIsNotMonoSixteenKilohertzPcm) {
  struct Case {
    const char* name;
    WavSpec spec;
    const char* message;
  };
  const std::vector<std::int16_t> some{1, 2, 3, 4};
  // The expected texts depend on the order of the checks: encoding, channels, rate, then the data
  // chunk. Stereo at 8 kHz thus gets the channel message, with both sox options in it. A claimed
  // size of 100 against 8 bytes present fails in the chunk walk; 7 of 8 fits the file and fails
  // later, as 7 % 2 = 1.
  const Case cases[] = {
      {"stereo", {.channels = 2, .samples = some},
       "2 channels, expected mono; sox makes a mono file: sox bad.wav -c 1 <out.wav>"},
      {"stereo 8 kHz", {.channels = 2, .rate = 8000, .samples = some},
       "2 channels, expected mono; sox makes a mono file: sox bad.wav -c 1 -r 16000 <out.wav>"},
      {"8 kHz", {.rate = 8000, .samples = some},
       "sample rate 8000 Hz, the model wants 16000 Hz; sox makes such a file: sox bad.wav -r 16000 <out.wav>"},
      {"8-bit", {.bits = 8, .samples = some}, "8-bit samples; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"8-bit extensible", {.bits = 8, .samples = some, .extensible = true},
       "8-bit samples; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"double", {.format = 3, .bits = 64, .samples = some},
       "64-bit float samples; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"a-law", {.format = 6, .bits = 8, .samples = some},
       "A-law samples; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"extensible a-law", {.format = 6, .bits = 8, .samples = some, .extensible = true},
       "A-law samples; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"unknown", {.format = 0x1234, .samples = some},
       "audio format 4660; the host reads 16-, 24- and 32-bit PCM and 32-bit float"},
      {"no format", {.samples = some, .write_fmt = false}, "no 'fmt ' chunk"},
      {"no data", {.samples = some, .write_data = false}, "no 'data' chunk"},
      {"data past the end", {.samples = some, .data_size = 100},
       "chunk 'data' of 100 bytes runs past the end of the file"},
      {"odd data", {.samples = some, .data_size = 7}, "'data' chunk of 7 bytes does not hold whole 16-bit samples"},
      {"24-bit data cut", {.bits = 24, .sample_bytes = "abcde"},
       "'data' chunk of 5 bytes does not hold whole 24-bit samples"},
  };
  for (const Case& c : cases) {
    write_wav("bad.wav", c.spec);
    try {
      platform_host::read_wav("bad.wav");
      // Reached only when read_wav returns; without it an accepted file would pass the test.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const platform_host::wav_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("bad.wav: ") + c.message) << c.name;
    }
  }
}

// Little-endian float bits: NaN 0x7FC00000, infinities 0x7F800000 and
// 0xFF800000, 0.5 0x3F000000.
TEST(WavReader, RefusesFloatSamplesThatAreNoNumbersNamingTheFirst) {
  const std::string half("\x00\x00\x00\x3F", 4);
  const std::string nan("\x00\x00\xC0\x7F", 4);
  const std::string inf("\x00\x00\x80\x7F", 4);
  const std::string minus_inf("\x00\x00\x80\xFF", 4);
  // The second case holds infinity at 2 and NaN at 3, and only the first may be named.
  const struct {
    std::string bytes;
    bool extensible;
    const char* message;
  } cases[] = {
      {nan + half, false, "sample 0 (counting from 0) is NaN"},
      {half + half + inf + nan, false, "sample 2 (counting from 0) is +infinity"},
      {half + minus_inf, true, "sample 1 (counting from 0) is -infinity"},
  };
  for (const auto& c : cases) {
    write_wav("bad.wav", {.format = 3, .bits = 32, .sample_bytes = c.bytes, .extensible = c.extensible});
    try {
      platform_host::read_wav("bad.wav");
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const platform_host::wav_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("bad.wav: ") + c.message + "; float audio must hold finite numbers");
    }
  }
}

// A chunk header read from the wrong place, or a foreign one, may hold any
// bytes: the message shows them all, escaped.
TEST(WavReader, ChunkIdsInMessagesKeepEveryByte) {
  // A 17-byte format chunk without its pad byte: the reader takes the data
  // chunk's header one byte late, "ata" and the size's low byte (0).
  std::string fmt17 = wav_bytes({.samples = std::vector<std::int16_t>(256, 0x1111)});
  // Offset 16, after the 12-byte RIFF header and the chunk id, is the format chunk's size field;
  // it now says 17.
  fmt17.replace(16, 4, std::string("\x11\x00\x00\x00", 4));
  // The extra byte moves the data header to 37, but the reader allows for a pad and goes on at 12
  // + 8 + 17 + 1 = 38. Its size field there takes 02 00 00 from the true size 512 and 11 from the
  // first sample: 0x11000002 = 285212674.
  fmt17.insert(36, 1, '\x00');
  std::string foreign = wav_bytes({.samples = {1}});
  // The RIFF size can stay as it was, since the reader does not look at it.
  foreign.insert(12, std::string("\x01'\\\xFF" "\xE8\x03\x00\x00", 8));  // first, 1000 bytes
  const std::pair<std::string, const char*> cases[] = {
      {fmt17, "chunk 'ata\\x00' of 285212674 bytes runs past the end of the file"},
      {foreign, "chunk '\\x01\\x27\\x5C\\xFF' of 1000 bytes runs past the end of the file"},
  };
  for (const auto& [bytes, message] : cases) {
    write_file("bad.wav", bytes);
    try {
      platform_host::read_wav("bad.wav");
      ADD_FAILURE() << message << ": accepted";
    } catch (const platform_host::wav_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("bad.wav: ") + message);
    }
  }
}

TEST(WavReader, RefusesMissingTruncatedAndForeignFiles) {
  write_file("text.wav", "hello, this is no audio");
  write_file("short.wav", "RIFF");
  std::string cut = wav_bytes(WavSpec{.samples = {1, 2}});
  write_file("cut.wav", cut.substr(0, 12 + 5));  // in the middle of a chunk header
  // A folder left by an earlier run is no error here.
  std::filesystem::create_directory("folder.wav");
  // The text file is long enough for a RIFF header and fails on its letters, the short one on its
  // length.
  const std::pair<const char*, const char*> cases[] = {
      {"missing.wav", "missing.wav: does not exist"},
      {"folder.wav", "folder.wav: is a directory, not a WAV file"},
      {"text.wav", "text.wav: not a RIFF/WAVE file"},
      {"short.wav", "short.wav: not a RIFF/WAVE file"},
      {"cut.wav", "cut.wav: truncated chunk header at byte 12"},
  };
  for (const auto& [path, message] : cases) {
    try {
      platform_host::read_wav(path);
      ADD_FAILURE() << path << ": accepted";
    } catch (const platform_host::wav_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
