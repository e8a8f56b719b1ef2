// The light decoder: phrase spotting over additional words with the stop
// words as filler. Rows are hand-made: the spelled symbol scores 0, every
// other entry -10; expected detections are worked out from the tree weights
// (log10 unigrams of the models below) and the delay token's score.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/decoding/light_decoder.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

constexpr int kSymbols = 5;  // 0 is the blank

// One source over unigram words and their spellings.
decoder_source_t source(const std::string& name, const std::vector<std::pair<std::string, float>>& words,
                        const std::vector<std::pair<std::string, std::vector<int16_t>>>& spellings, int kind) {
  auto lm = load_lm(write_unigram_arpa(name + ".arpa", words));
  return {lm, make_tree(*lm, spellings), nullptr, kind, nullptr};
}

// Additional words "ab" (1 2) and "abc" (1 2 3); the stop words "b" (2) and,
// when asked, "c" (3) or "ab" (1 2).
decoder_source_t additional_words(const std::vector<std::string>& stop_words) {
  decoder_source_t add = source("add", {{"ab", -1.0f}, {"abc", -2.0f}}, {{"ab", {1, 2}}, {"abc", {1, 2, 3}}},
                                LM_KIND_ADD);
  std::vector<std::pair<std::string, float>> words;
  std::vector<std::pair<std::string, std::vector<int16_t>>> spellings;
  const std::vector<std::pair<std::string, std::vector<int16_t>>> known = {{"b", {2}}, {"c", {3}}, {"ab", {1, 2}}};
  for (const auto& w : stop_words) {
    for (const auto& k : known) {
      if (k.first != w) continue;
      words.emplace_back(w, -0.5f);
      spellings.push_back(k);
    }
  }
  add.stop = std::make_shared<decoder_source_t>(source("stop", words, spellings, LM_KIND_STOP));
  return add;
}

std::vector<float> row_of(int symbol) {
  std::vector<float> row(kSymbols, -10.0f);
  row[static_cast<size_t>(symbol)] = 0.0f;
  return row;
}

struct spotted_t {
  std::string text;
  std::vector<std::pair<float, float>> times;  // start and end frame of each word
};

spotted_t spot(light_decoder_t& dec, const std::vector<int>& symbols) {
  for (size_t f = 0; f < symbols.size(); ++f) dec.decode_frame(row_of(symbols[f]), static_cast<int>(f));
  decoder_trace_t trace;
  const rec_result_t r = dec.get_result(trace);
  EXPECT_EQ(r.hypotheses.size(), 1u);
  EXPECT_TRUE(trace.frames.empty());
  spotted_t out;
  if (r.hypotheses.empty()) return out;
  out.text = r.hypotheses[0].text;
  for (const auto& w : r.hypotheses[0].words) out.times.emplace_back(w.start, w.end);
  return out;
}

decoder_params_t params(float activation, float delay) {
  decoder_params_t p;
  p.beam = 100.0f;
  p.max_tokens = 1000;
  p.lm_scale = 1.0f;
  p.log_act_thr = activation;
  p.delay_token_score = delay;
  return p;
}

TEST(LightDecoder, ConstructionRefusals) {
  const decoder_source_t base = source("base", {{"ab", -1.0f}}, {{"ab", {1, 2}}}, LM_KIND_BASE);
  decoder_source_t no_stop = additional_words({"b"});
  no_stop.stop.reset();
  struct case_t {
    std::vector<decoder_source_t> sources;
    const char* message;
  };
  const case_t cases[] = {
      {{}, "Can't create light decoder without LM components"},
      {{additional_words({"b"}), base}, "Light decoder supports only ADD lm components"},
      {{no_stop}, "Light decoder can't find Stop words"},
  };
  for (const auto& c : cases) {
    try {
      light_decoder_t dec(c.sources);
      ADD_FAILURE() << "built for " << c.message;
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// With a delay token of 3 the stop word "b" leads the frame that ends "ab",
// which therefore scores -2.5 there (the stop word's 3 - 0.5 above it).
TEST(LightDecoder, ActivationThresholdDecides) {
  struct case_t {
    float activation;
    const char* text;
  };
  const case_t cases[] = {{-3.0f, "ab"}, {-2.0f, ""}, {-2.5f, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.activation);
    light_decoder_t dec({additional_words({"b"})});
    dec.set_params(params(c.activation, 3.0f));
    dec.reset();
    EXPECT_EQ(spot(dec, {0, 1, 2, 0}).text, c.text);
  }
}

// "ab" is detected at frame 2 with -2.5; "abc", which starts before that
// end, follows at frame 3. It takes the place of "ab" when it scores higher
// (it leads its frame: 0), and is dropped when the stop word "c" leads that
// frame and leaves it -6.
TEST(LightDecoder, OverlappingDetectionReplacesOnlyAWeakerOne) {
  struct case_t {
    std::vector<std::string> stop_words;
    const char* text;
    float end;
  };
  const case_t cases[] = {{{"b"}, "abc", 3.0f}, {{"b", "c"}, "ab", 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    light_decoder_t dec({additional_words(c.stop_words)});
    dec.set_params(params(-10.0f, 3.0f));
    dec.reset();
    const spotted_t s = spot(dec, {0, 1, 2, 3, 0});
    EXPECT_EQ(s.text, c.text);
    ASSERT_EQ(s.times.size(), 1u);
    EXPECT_EQ(s.times[0], (std::pair<float, float>{1.0f, c.end}));
  }
}

TEST(LightDecoder, StopWordsAreNeverDetected) {
  light_decoder_t dec({additional_words({"ab"})});
  dec.set_params(params(-10.0f, 0.0f));
  dec.reset();
  // The stop word "ab" ties with the additional "ab"; only the latter counts.
  EXPECT_EQ(spot(dec, {0, 1, 2, 0}).text, "ab");
  // "b" alone is only a stop word.
  light_decoder_t filler({additional_words({"b"})});
  filler.set_params(params(-10.0f, 0.0f));
  filler.reset();
  EXPECT_EQ(spot(filler, {0, 2, 0}).text, "");
}

TEST(LightDecoder, EmptyResultsTwiceInARow) {
  light_decoder_t dec({additional_words({"b"})});
  dec.set_params(params(-3.0f, 3.0f));
  dec.reset();
  EXPECT_EQ(spot(dec, {0, 1, 2, 0}).text, "ab");
  for (int i = 0; i < 2; ++i) {
    decoder_trace_t trace;
    const rec_result_t r = dec.get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << i;
    EXPECT_TRUE(r.hypotheses[0].words.empty()) << i;
    EXPECT_EQ(r.hypotheses[0].text, "") << i;
    EXPECT_TRUE(r.text.empty()) << i;
  }
}

}  // namespace
}  // namespace sonaro
