#include "platform/host/host_options.h"

#include <gtest/gtest.h>

namespace {

using platform_host::parse_recognize_options;
using Args = std::vector<std::string>;

TEST(HostOptions, DefaultsAndEveryOption) {
  const auto plain = parse_recognize_options({"--component", "lib.so", "--model", "m.zarc", "a.wav"});
  EXPECT_EQ(plain.component, "lib.so");
  EXPECT_EQ(plain.model, "m.zarc");
  EXPECT_EQ(plain.workers, 1);
  EXPECT_EQ(plain.chunk_ms, 100);
  EXPECT_FALSE(plain.file_task);
  EXPECT_EQ(plain.wavs, Args{"a.wav"});

  const auto all = parse_recognize_options({"a.wav", "--workers", "3", "--component", "c.so",
                                            "--chunk-ms", "20", "--file-task", "--model", "m",
                                            "b.wav"});
  EXPECT_EQ(all.workers, 3);
  EXPECT_EQ(all.chunk_ms, 20);
  EXPECT_TRUE(all.file_task);
  EXPECT_EQ(all.wavs, (Args{"a.wav", "b.wav"}));
}

TEST(HostOptions, RefusesIncompleteOrMalformedCommandLines) {
  const std::pair<Args, const char*> cases[] = {
      {{"--model", "m", "a.wav"}, "--component is required"},
      {{"--component", "c", "a.wav"}, "--model is required"},
      {{"--component", "c", "--model", "m"}, "no WAV file given"},
      {{"--component"}, "--component needs a value"},
      {{"--component", "c", "--model", "m", "--workers", "0", "a.wav"},
       "--workers needs a positive whole number, not '0'"},
      {{"--component", "c", "--model", "m", "--chunk-ms", "10ms", "a.wav"},
       "--chunk-ms needs a positive whole number, not '10ms'"},
      {{"--component", "c", "--model", "m", "--fast", "a.wav"}, "unknown option --fast"},
  };
  for (const auto& [args, message] : cases) {
    try {
      parse_recognize_options(args);
      ADD_FAILURE() << message << ": accepted";
    } catch (const platform_host::usage_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
