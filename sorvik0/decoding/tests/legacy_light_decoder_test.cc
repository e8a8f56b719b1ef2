// The light decoder in the legacy profile: what it refuses to search, the
// models it keeps through set_lm, and a phrase spotted over the search model
// of sonaro/decoding/tests/data as additional words with "EE" as stop words.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/light_decoder.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using decoding_test::peaked_row;
using decoding_test::scoped_log_t;
using legacy_test::phrase_model;
using legacy_test::search_model;

// Each refusal must come from the constructor, with its exact message. The third row shows that
// one phrase model in front does not make up for a base model behind it.
TEST(LegacyLightDecoder, RefusesWhatItCannotSearch) {
  decoder_source_t no_stop = phrase_model();
  // Only this copy loses its stop words; each later phrase_model() call builds its own source.
  no_stop.stop.reset();
  const struct {
    std::vector<decoder_source_t> list;
    const char* message;
  } table[] = {
      {{}, "Can't create light decoder without LM components"},
      {{search_model()}, "Light decoder supports only ADD lm components"},
      {{phrase_model(), search_model()}, "Light decoder supports only ADD lm components"},
      {{no_stop}, "Light decoder can't find Stop words"},
  };
  for (const auto& r : table) {
    try {
      light_decoder_t dec(r.list);
      // Reached only when the constructor accepted the list, so a missing exception fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << r.message;
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST(LegacyLightDecoder, SpotsAPhraseAndKeepsItsModels) {
  light_decoder_t dec({phrase_model()});
  EXPECT_EQ(dec.name(), "light_decoder_t");
  EXPECT_FALSE(dec.takes_lm_change());
  dec.set_lm({search_model()});  // a base model it could not search: ignored
  decoder_params_t p;
  p.max_tokens = 500;
  p.beam = 30.0f;
  p.lm_scale = 1.0f;
  p.log_act_thr = std::log(0.5f);
  p.not_best_pen = -0.5f;
  p.delay_token_score = -0.5f;
  p.max_frames_per_char = 25.0f;
  dec.set_params(p);
  dec.reset();
  // Each number is the peak of a six-value row. The two frames of 2 in a row must give a single
  // "B", not two.
  const std::vector<int> hot = {0, 2, 2, 0, 0};
  for (size_t t = 0; t < hot.size(); ++t) dec.decode_frame(peaked_row(6, hot[t]), static_cast<int>(t));
  decoder_trace_t trace;
  const rec_result_t r = dec.get_result(trace);
  ASSERT_EQ(r.hypotheses.size(), 1u);
  EXPECT_EQ(r.hypotheses[0].text, "B");
  // The light decoder hands out no frame records, unlike the lattice and squeeze decoders, whose
  // tests read them.
  EXPECT_TRUE(trace.frames.empty());
  // Consumed: the next call reports nothing new.
  const rec_result_t again = dec.get_result(trace);
  // A call with nothing new still returns one hypothesis, so a caller has to look at its words and
  // not at the count.
  ASSERT_EQ(again.hypotheses.size(), 1u);
  EXPECT_TRUE(again.hypotheses[0].words.empty());
}

TEST(LegacyLatticeDecoderModels, BaseAloneOrPhrasesWithTheirStopWords) {
  {
    // The log capture lives in its own block, so a warning from one case cannot be seen by the
    // next.
    scoped_log_t log;
    lattice_decoder_t dec({search_model()});
    EXPECT_EQ(dec.lms().size(), 1u);
    // A base model needs no stop words, so their absence must not be logged.
    EXPECT_FALSE(log.capture->has("WARNING stop words not found for additional words"));
  }
  decoder_source_t no_stop = phrase_model();
  no_stop.stop.reset();
  {
    scoped_log_t log;
    lattice_decoder_t dec({no_stop});
    // The lattice decoder accepts what the light decoder refuses above: phrases without stop words
    // are searched as a single component, with a warning.
    EXPECT_EQ(dec.lms().size(), 1u);
    EXPECT_TRUE(log.capture->has("WARNING stop words not found for additional words"));
  }
  lattice_decoder_t dec({phrase_model()});
  // One source gives two components here, the phrases first and their stop words second. The size
  // is asserted first because the next line indexes the second one.
  ASSERT_EQ(dec.lms().size(), 2u);
  EXPECT_EQ(dec.lms()[1].kind, LM_KIND_STOP);
}

}  // namespace
}  // namespace sonaro
