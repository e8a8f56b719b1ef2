/*
 * Fills RecognitionResult values by hand and pins the JSON line that result_json_line makes of
 * them. Where the whole string is compared, key order, spacing and the spelling of numbers all
 * count; the other tests parse the line and look at single fields. No state is shared between the
 * tests.
 */
#include "platform/host/result_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace {

TEST(ResultJson, OneLineWithUtf8TextsAndShortestNumbers) {
  sorvik1::RecognitionResult r;
  r.final = true;
  sorvik1::RecognitionHypothesis& h = r.hypotheses.emplace_back();
  // U+1F600 takes two char16_t units, and the pair has to come out as the one four-byte UTF-8
  // sequence F0 9F 98 80 expected below.
  h.text = vesk::BasicString<char16_t>(u"Привет \U0001F600");
  // Widened to double this is about 0.3000000119, so the expected 0.3 holds only if the digits are
  // chosen for the float.
  h.score = 0.3f;
  h.start = 0.0f;
  h.end = 1.25f;
  sorvik1::RecognitionWord& w = h.words.emplace_back();
  w.text = vesk::BasicString<char16_t>(u"да");
  // JSON has no NaN, so the expected line carries null here.
  w.score = std::numeric_limits<float>::quiet_NaN();
  w.start = 0.5f;
  w.end = 0.75f;

  const std::string line = platform_host::result_json_line("a.wav", 1001, r);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line,
            "{\"file\":\"a.wav\",\"task\":1001,\"final\":true,\"hypotheses\":[{\"text\":"
            "\"Привет \xF0\x9F\x98\x80\",\"score\":0.3,\"start\":0.0,\"end\":1.25,\"words\":[{"
            "\"text\":\"да\",\"score\":null,\"start\":0.5,\"end\":0.75}]}]}");
}

// Times are sums of 30 ms frames in floats (12 x 0.03f is 0.35999998f):
// they come out rounded to the millisecond, scores keep their float value.
TEST(ResultJson, TimesAreRoundedToTheMillisecond) {
  sorvik1::RecognitionResult r;
  sorvik1::RecognitionHypothesis& h = r.hypotheses.emplace_back();
  // Nearly the same value goes in as score and as start, to show that only the time is rounded.
  h.score = 0.35999998f;
  h.start = 12 * 0.03f;
  h.end = 1.4399999f;
  sorvik1::RecognitionWord& w = h.words.emplace_back();
  // 0.4 ms rounds down to 0.0, and the end, 2000.6 ms, rounds up to 2.001.
  w.start = 0.0004f;
  w.end = 2.0006f;
  const auto j = nlohmann::json::parse(platform_host::result_json_line("c.wav", 1, r));
  const auto& hypothesis = j["hypotheses"][0];
  EXPECT_EQ(hypothesis["start"].dump(), "0.36");
  EXPECT_EQ(hypothesis["end"].dump(), "1.44");
  EXPECT_EQ(hypothesis["score"].dump(), "0.35999998");
  EXPECT_EQ(hypothesis["words"][0]["start"].dump(), "0.0");
  EXPECT_EQ(hypothesis["words"][0]["end"].dump(), "2.001");
}

// 12.3456 s is 12345.6 ms, hence 12.346. Without the fourth argument the key is absent altogether,
// not null or zero.
TEST(ResultJson, PushedSecondsFollowTheFinalFlagWhenGiven) {
  const std::string line = platform_host::result_json_line("d.wav", 3, sorvik1::RecognitionResult{}, 12.3456);
  EXPECT_EQ(line, "{\"file\":\"d.wav\",\"task\":3,\"final\":false,\"pushed\":12.346,\"hypotheses\":[]}");
  EXPECT_EQ(platform_host::result_json_line("d.wav", 3, sorvik1::RecognitionResult{}).find("pushed"),
            std::string::npos);
}

TEST(ResultJson, NoHypothesesIsAnEmptyList) {
  const auto j = nlohmann::json::parse(
      platform_host::result_json_line("b.wav", 7, sorvik1::RecognitionResult{}));
  EXPECT_EQ(j["final"], false);
  EXPECT_TRUE(j["hypotheses"].is_array());
  EXPECT_TRUE(j["hypotheses"].empty());
}

}  // namespace
