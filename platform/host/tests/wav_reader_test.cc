#include "platform/host/wav_reader.h"

#include <gtest/gtest.h>

#include "platform/host/tests/wav_test_file.h"

namespace {

using namespace platform_host_test;

TEST(WavReader, SamplesKeepTheSixteenBitRange) {
  WavSpec spec;
  spec.samples = {0, 1, -1, 32767, -32768, 1234};
  spec.list_chunk_first = true;  // chunks before the format are skipped, pad included
  write_wav("in.wav", spec);
  EXPECT_EQ(platform_host::read_wav("in.wav"),
            (std::vector<float>{0.0f, 1.0f, -1.0f, 32767.0f, -32768.0f, 1234.0f}));
}

TEST(WavReader, EmptyDataChunkGivesNoSamples) {
  write_wav("empty.wav", WavSpec{});
  EXPECT_TRUE(platform_host::read_wav("empty.wav").empty());
}

TEST(WavReader, RefusesWhatIsNotMonoSixteenKilohertzPcm) {
  struct Case {
    const char* name;
    WavSpec spec;
    const char* message;
  };
  const std::vector<std::int16_t> some{1, 2, 3, 4};
  const Case cases[] = {
      {"float", {.format = 3, .samples = some}, "audio format 3 is not PCM (1)"},
      {"stereo", {.channels = 2, .samples = some}, "2 channels, expected mono"},
      {"8 kHz", {.rate = 8000, .samples = some}, "sample rate 8000 Hz, expected 16000 Hz"},
      {"8-bit", {.bits = 8, .samples = some}, "8-bit samples, expected 16-bit"},
      {"no format", {.samples = some, .write_fmt = false}, "no 'fmt ' chunk"},
      {"no data", {.samples = some, .write_data = false}, "no 'data' chunk"},
      {"data past the end", {.samples = some, .data_size = 100},
       "chunk 'data' of 100 bytes runs past the end of the file"},
      {"odd data", {.samples = some, .data_size = 7}, "'data' chunk holds an odd number of bytes"},
  };
  for (const Case& c : cases) {
    write_wav("bad.wav", c.spec);
    try {
      platform_host::read_wav("bad.wav");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const platform_host::wav_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("bad.wav: ") + c.message) << c.name;
    }
  }
}

TEST(WavReader, RefusesMissingTruncatedAndForeignFiles) {
  write_file("text.wav", "hello, this is no audio");
  write_file("short.wav", "RIFF");
  std::string cut = wav_bytes(WavSpec{.samples = {1, 2}});
  write_file("cut.wav", cut.substr(0, 12 + 5));  // in the middle of a chunk header
  const std::pair<const char*, const char*> cases[] = {
      {"missing.wav", "missing.wav: cannot be opened"},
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
