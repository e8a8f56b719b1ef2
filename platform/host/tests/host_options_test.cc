/*
 * Hands argument lists to parse_recognize_options and checks either the options it returns or the
 * exact text of the usage_error it throws. The lists start after the program name and the command
 * word. File names are plain text here: whether such files exist plays no part in the expected
 * results. Limits are tested on both sides, with the largest accepted value and the first one
 * above it.
 */
#include "platform/host/host_options.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using platform_host::parse_recognize_options;
using Args = std::vector<std::string>;

TEST(HostOptions, DefaultsAndEveryOption) {
  const auto plain = parse_recognize_options({"--component", "lib.so", "--model", "m.zarc", "a.wav"});
  EXPECT_EQ(plain.component, "lib.so");
  EXPECT_EQ(plain.model, "m.zarc");
  EXPECT_EQ(plain.workers, 1);
  EXPECT_EQ(plain.chunk_ms, 100);
  // Zero can only mean that the option was not given, because an explicit --open-tasks 0 is
  // refused.
  EXPECT_EQ(plain.open_tasks, 0);  // twice the workers
  EXPECT_FALSE(plain.file_task);
  EXPECT_FALSE(plain.paced);
  EXPECT_EQ(plain.wavs, Args{"a.wav"});

  // WAV names may stand before, between and after the options and keep their order. The flags
  // --file-task and --paced take no value, so the argument after them is read as the next option.
  const auto all = parse_recognize_options({"a.wav", "--workers", "3", "--component", "c.so",
                                            "--chunk-ms", "20", "--file-task", "--paced", "--model", "m",
                                            "--open-tasks", "5", "b.wav"});
  EXPECT_EQ(all.workers, 3);
  EXPECT_EQ(all.open_tasks, 5);
  EXPECT_EQ(all.chunk_ms, 20);
  EXPECT_TRUE(all.file_task);
  EXPECT_TRUE(all.paced);
  EXPECT_EQ(all.wavs, (Args{"a.wav", "b.wav"}));
  EXPECT_TRUE(all.params.empty());

  const auto params = parse_recognize_options(
      {"--component", "c", "--model", "m", "--params",
       R"({"pipeline_name": "itn_pipeline", "lm_model": "base", "beam": 12, "partial": true, "w": 0.5})", "a.wav"});
  // Each value becomes a string: 12 turns into "12", true into "true" and 0.5 into "0.5", while
  // strings lose their JSON quotes. The map sorts by key, so the order in the JSON text does not
  // matter.
  EXPECT_EQ(params.params, (std::map<std::string, std::string>{{"beam", "12"},
                                                               {"lm_model", "base"},
                                                               {"partial", "true"},
                                                               {"pipeline_name", "itn_pipeline"},
                                                               {"w", "0.5"}}));
}

TEST(HostOptions, RefusesIncompleteOrMalformedCommandLines) {
  // A lone --component also lacks a model and a WAV file, yet the missing value is what gets
  // reported, so arguments are read before completeness is checked. The value 10ms shows that a
  // number followed by other text is refused as a whole. 1e400 is valid JSON but above the largest
  // double, about 1.8e308. In the NUL case the length 17 is 11 bytes of JSON, the NUL and 5 bytes
  // after it; without that length the string would end at the NUL and the case would test nothing.
  const std::pair<Args, const char*> cases[] = {
      {{"--model", "m", "a.wav"}, "--component is required"},
      {{"--component", "c", "a.wav"}, "--model is required"},
      {{"--component", "c", "--model", "m"}, "no WAV file given"},
      {{"--component"}, "--component needs a value"},
      {{"--component", "c", "--model", "m", "--workers", "0", "a.wav"},
       "--workers needs a positive whole number, not '0'"},
      {{"--component", "c", "--model", "m", "--chunk-ms", "10ms", "a.wav"},
       "--chunk-ms needs a positive whole number, not '10ms'"},
      {{"--component", "c", "--model", "m", "--open-tasks", "0", "a.wav"},
       "--open-tasks needs a positive whole number, not '0'"},
      {{"--component", "c", "--model", "m", "--workers", "257", "a.wav"}, "--workers takes at most 256, not 257"},
      {{"--component", "c", "--model", "m", "--workers", "100000", "a.wav"},
       "--workers takes at most 256, not 100000"},
      {{"--component", "c", "--model", "m", "--open-tasks", "513", "a.wav"},
       "--open-tasks takes at most 512, not 513"},
      {{"--component", "c", "--model", "m", "--params", R"({"beam": 1e400})", "a.wav"},
       "--params: a number in '{\"beam\": 1e400}' is beyond the range of a double"},
      {{"--component", "c", "--model", "m", "--params", R"({"beam": -1e400})", "a.wav"},
       "--params: a number in '{\"beam\": -1e400}' is beyond the range of a double"},
      {{"--component", "c", "--model", "m", "--fast", "a.wav"}, "unknown option --fast"},
      {{"--component", "c", "--model", "m", "--params", "{", "a.wav"}, "--params needs a JSON object, not '{'"},
      {{"--component", "c", "--model", "m", "--params", "[1]", "a.wav"}, "--params needs a JSON object, not '[1]'"},
      {{"--component", "c", "--model", "m", "--params", R"({"a": {"b": 1}})", "a.wav"},
       "--params: the value of \"a\" must be a string, a number or a boolean"},
      {{"--component", "c", "--model", "m", "--params"}, "--params needs a value"},
      // The JSON library would stop at the NUL and take {"beam": 1}.
      {{"--component", "c", "--model", "m", "--params", std::string("{\"beam\": 1}\0{\"b\":", 17), "a.wav"},
       "--params holds a NUL byte, which no JSON text does"},
  };
  // The whole message is compared, so a change of wording in the parser needs the same change in
  // this table.
  for (const auto& [args, message] : cases) {
    try {
      parse_recognize_options(args);
      // Reached only when the parser returned normally. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << message << ": accepted";
    } catch (const platform_host::usage_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // The limits themselves are taken.
  const platform_host::RecognizeOptions top = parse_recognize_options(
      {"--component", "c", "--model", "m", "--workers", "256", "--open-tasks", "512", "a.wav"});
  // Both limits are inclusive. They also fit together: the default of twice the workers gives 512
  // for 256 workers, which is just the limit for open tasks.
  EXPECT_EQ(top.workers, 256);
  EXPECT_EQ(top.open_tasks, 512);
}

}  // namespace
