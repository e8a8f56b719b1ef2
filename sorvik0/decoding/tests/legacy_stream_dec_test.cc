// The legacy stream and activation decoder processors over the tiny search
// model of the current decoders' tests (sonaro/decoding/tests/data, made by
// tools/decoding/make_search_fixtures.py): the legacy settings and their
// defaults, the 100-row buffer, the rescoring filter without the "no
// result" bit, language-model changes applied at once, the refused change
// of decoders that keep their models, and the sentence formatting on the
// decoded words.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/light_decoder.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using legacy_test::net_source_t;

using namespace decoding_test;
using legacy_test::phrase_model;
using legacy_test::search_model;

// Ends in a slash, as init and the prefix checks expect, while set_node below names the same
// section without it.
constexpr const char* kPrefix = "components/base/processors/dec/";


// Resolves every LM name but "bad" to `source`.
template <typename Proc>
class test_proc_t : public Proc {
 public:
  using Proc::Proc;
  // Gives one source however many names the list holds, so "a;b" still binds a single model and
  // the tests need no language-model components in the model_t.
  std::vector<decoder_source_t> resolve_sources(const rec_params_t& names) override {
    if (names.lm_model.find("bad") != std::string::npos) return {};
    return {source};
  }
  // Starts as the plain word model; make_proc overwrites it before init, which is how a test binds
  // the phrase model instead.
  decoder_source_t source = search_model();
  using Proc::buffer;
  using Proc::dropped;
  using Proc::frames_decoded;
  using Proc::max_hypo_end;
  using Proc::pushed;
  using Proc::split_mode;
  using Proc::keep_context;
  using Proc::read_params;
};

using test_stream_t = test_proc_t<stream_dec_t>;
using test_activation_t = test_proc_t<activation_dec_t>;

// Carries both max_num_toks and beam because a section lacking either one is refused when the
// processor binds.
const char* kGood = R"({"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5})";

// Only the language-model name varies. A change to names("other") makes the processor read the
// section components/other/processors/dec, so tests that rebuild a decoder store that section
// first.
rec_params_t names(const std::string& lm = "base") { return {"pipeline", "base", lm}; }

// Splices `extra` in as the tail of the JSON object, so it must be complete "key": value pairs,
// separated by commas and without a trailing one.
std::string settings_with(const std::string& extra) {
  return std::string(R"({"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5, )") + extra + "}";
}

// Stores the settings, then sets the source and the parent before init; the parent supplies the
// 0.04 s frame shift and the six outputs. It stops short of set_model, so a test can still change
// the configuration or expect the binding to fail. The check on init is an EXPECT because a fatal
// ASSERT cannot be used in a function that returns a value.
template <typename Proc = test_stream_t>
std::shared_ptr<Proc> make_proc(const std::string& settings = kGood, decoder_source_t source = search_model()) {
  auto model = std::make_shared<model_t>();
  model->get_config()->set_node("components/base/processors/dec", settings);
  auto p = std::make_shared<Proc>(model);
  p->source = std::move(source);
  p->set_parent(std::make_shared<net_source_t>(model));
  EXPECT_TRUE(p->init(kPrefix, names()));
  return p;
}

// Works for the lattice decoder only. Any other decoder marks the test as failed and yields a
// default block, which is static so that the returned reference stays valid after the call.
const decoder_params_t& block_of(const stream_dec_t& p) {
  static const decoder_params_t none;
  if (auto l = std::dynamic_pointer_cast<lattice_decoder_t>(p.decoder)) return l->params();
  ADD_FAILURE() << "not a lattice decoder";
  return none;
}

// The request wins over the configuration, and with neither the mode is 0. NO_SPLIT gives 0 and
// VAD gives 1, while a name that is neither, such as "other", falls to 2 and is not refused.
TEST(LegacyStreamDec, SplitModeFromTheRequestOrTheConfiguration) {
  const struct {
    const char* config;  // null: no key
    const char* request; // null: no argument
    int mode;
  } table[] = {{nullptr, nullptr, 0}, {"NO_SPLIT", nullptr, 0}, {"VAD", nullptr, 1},
               {"", nullptr, 2},      {"SENT", nullptr, 2},     {"VAD", "NO_SPLIT", 0},
               {"NO_SPLIT", "VAD", 1}, {nullptr, "other", 2}};
  for (const auto& r : table) {
    auto p = make_proc();
    // set_node takes JSON text, so the mode needs its own quotes to be a string value. A null row
    // leaves the key out altogether, which is a different case from a key with an odd value.
    if (r.config) p->model->get_config()->set_node("split_mode", std::string("\"") + r.config + "\"");
    ASSERT_TRUE(p->set_model(names()));
    arg_map_t args;
    if (r.request) args["split_mode"] = r.request;
    ASSERT_TRUE(p->set_params(p->model->get_config(), args));
    EXPECT_EQ(p->split_mode, r.mode) << (r.config ? r.config : "-") << " / " << (r.request ? r.request : "-");
  }
}

TEST(LegacyStreamDec, TwelveValueBlockWithItsDefaults) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  // Of the twelve values only max_tokens, beam and selfloop_pen come from kGood; the rest are the
  // defaults being pinned down here.
  const decoder_params_t& b = block_of(*p);
  EXPECT_EQ(b.max_tokens, 500);
  EXPECT_FLOAT_EQ(b.beam, 30.0f);
  EXPECT_FLOAT_EQ(b.lm_scale, 1.0f);
  EXPECT_FLOAT_EQ(b.word_pen, 0.0f);
  EXPECT_FLOAT_EQ(b.blank_pen, 0.0f);
  EXPECT_FLOAT_EQ(b.selfloop_pen, -0.5f);
  EXPECT_EQ(b.hypo_count, 1);
  EXPECT_FLOAT_EQ(b.log_act_thr, 0.0f);
  EXPECT_FLOAT_EQ(b.not_best_pen, 0.0f);
  EXPECT_FLOAT_EQ(b.delay_token_score, 0.0f);
  EXPECT_FLOAT_EQ(b.max_frames_per_char, 4.0f);
  EXPECT_FLOAT_EQ(b.add_dict_boost, 1.5f);
  // Request arguments arrive as strings and reach the decoder that is already bound, with no
  // second set_model. The block is fetched again afterwards instead of relying on the earlier
  // reference.
  ASSERT_TRUE(p->set_params(p->model->get_config(), {{"hypo_topn", "3"}, {"add_dict_boost", "0.25"}}));
  EXPECT_EQ(block_of(*p).hypo_count, 3);
  EXPECT_FLOAT_EQ(block_of(*p).add_dict_boost, 0.25f);
}

TEST(LegacyActivationDec, DefaultsOfTheLegacyBlock) {
  auto p = make_proc<test_activation_t>(settings_with(R"("type": "light")"), phrase_model());
  ASSERT_TRUE(p->set_model(names()));
  ASSERT_EQ(p->describe(), "light_decoder_t");
  // The light decoder keeps its block to itself: read it back through a
  // decoder made over the same settings.
  decoder_params_t b;
  struct reader_t : test_activation_t {
    using test_activation_t::test_activation_t;
    using test_activation_t::read_params;
  };
  // This second processor is never bound: read_params fills `b` from the configuration and the
  // empty argument map alone.
  auto r = make_proc<reader_t>(settings_with(R"("type": "light")"), phrase_model());
  ASSERT_TRUE(r->read_params(*r->model->get_config(), {}, b));
  EXPECT_FLOAT_EQ(b.not_best_pen, -0.5f);
  EXPECT_FLOAT_EQ(b.delay_token_score, -0.5f);
  // The threshold is held as a logarithm, so the default 0.8 becomes about -0.223.
  EXPECT_FLOAT_EQ(b.log_act_thr, std::log(0.8f));
  // The default is a length divided by the frame shift of net_source_t: 0.12 / 0.04 gives 3
  // frames, against the fixed 4 of the stream decoder's block.
  EXPECT_FLOAT_EQ(b.max_frames_per_char, 0.12f / 0.04f);
  EXPECT_EQ(b.hypo_count, 1);
  EXPECT_FLOAT_EQ(b.add_dict_boost, 0.0f);
}

// The activation decoder reads no "split_mode", "stream_ctx_store",
// "hypo_topn" or "add_dict_boost": values the stream decoder refuses or
// keeps leave it as it was.
TEST(LegacyActivationDec, ReadsNoneOfTheStreamDecodersOwnSettings) {
  const arg_map_t own = {{"hypo_topn", "0"}, {"add_dict_boost", "1e30"}, {"split_mode", "VAD"},
                         {"stream_ctx_store", "true"}};
  auto stream = make_proc();
  decoder_params_t refused;
  // The same arguments make the stream decoder throw. This shows that the activation decoder below
  // succeeds because it ignores them, not because the values are harmless.
  EXPECT_THROW(stream->read_params(*stream->model->get_config(), own, refused), runtime_exception);
  auto p = make_proc<test_activation_t>(settings_with(R"("type": "light")"), phrase_model());
  decoder_params_t b;
  ASSERT_TRUE(p->read_params(*p->model->get_config(), own, b));
  EXPECT_EQ(b.hypo_count, 1);
  EXPECT_FLOAT_EQ(b.add_dict_boost, 0.0f);
  EXPECT_EQ(p->split_mode, 0);
  EXPECT_FALSE(p->keep_context);
}

// The defaults of "max_num_toks" and "beam" are 0: no token would survive
// a frame, so a model that leaves them out is refused when it binds.
TEST(LegacyStreamDec, ZeroTokensOrBeamFailsToBind) {
  // The first section lacks max_num_toks, the second lacks beam and the third lacks both.
  for (const char* settings : {R"({"beam": 30})", R"({"max_num_toks": 500})", "{}"}) {
    auto p = make_proc(settings);
    testing::captured_log_t log;
    EXPECT_FALSE(p->set_model(names())) << settings;
    ASSERT_FALSE(log.lines().empty()) << settings;
    // Looks only at the last line logged, so a message added after the refusal would break this
    // check.
    EXPECT_NE(log.lines().back().second.find("must be"), std::string::npos) << settings;
  }
}

TEST(LegacyStreamDec, KeepsTheLast100Rows) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // Exactly fills the buffer, so nothing is dropped yet. The next single row pushes out the oldest
  // one: 101 pushed less 1 dropped leaves 100 held, and all 101 have been decoded.
  run_dec(*p, peaked_feat(MSG_DATA, std::vector<int>(100, 0)));
  EXPECT_EQ(p->buffer.size(), 100u);
  EXPECT_EQ(p->dropped, 0);
  run_dec(*p, peaked_feat(MSG_DATA, {0}));
  EXPECT_EQ(p->buffer.size(), 100u);
  EXPECT_EQ(p->dropped, 1);
  EXPECT_EQ(p->pushed, 101);
  EXPECT_EQ(p->frames_decoded, 101);
}

// The rows with and without MSG_NO_RESULT expect the same outcome in each mode: "hypo" decodes
// whatever is not final, "final" decodes only what is.
TEST(LegacyStreamDec, RescoringFiltersReadOnlyTheFinalBit) {
  const struct {
    const char* mode;
    int flags;
    bool decoded;
  } table[] = {{"hypo", MSG_DATA | MSG_NO_RESULT, true}, {"hypo", MSG_DATA, true},
               {"hypo", MSG_FINAL, false},               {"final", MSG_DATA, false},
               {"final", MSG_DATA | MSG_NO_RESULT, false}, {"final", MSG_FINAL, true},
               {"all", MSG_DATA | MSG_NO_RESULT, true}};
  for (const auto& r : table) {
    auto p = make_proc(settings_with(std::string(R"("rescoring": ")") + r.mode + "\""));
    ASSERT_TRUE(p->set_model(names()));
    p->reset();
    auto in = peaked_feat(r.flags, {0, 2, 0});
    auto out = p->process(in);
    // A message the filter rejects comes back as the very same object, so comparing pointers tells
    // skipping from decoding.
    EXPECT_EQ(out == in, !r.decoded) << r.mode << " " << r.flags;
  }
}

TEST(LegacyStreamDec, RowsAreStoredInFinalRescoringToo) {
  auto p = make_proc(settings_with(R"("rescoring": "final")"));
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  run_dec(*p, peaked_feat(MSG_FINAL, {0, 1, 2, 0}));
  EXPECT_EQ(p->pushed, 0);  // cleared with the segment's end
  p->process(peaked_feat(MSG_DATA, {0, 0}));
  EXPECT_EQ(p->pushed, 0);  // not decoded at all
}

TEST(LegacyStreamDec, ChangeInFinalRescoringAppliesAtOnce) {
  auto p = make_proc(settings_with(R"("rescoring": "final")"));
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // Holding the old decoder keeps it alive, so its address cannot be reused and the inequality
  // below really means a new object.
  const auto before = p->decoder;
  // With an empty buffer the change builds a new decoder from the new name's section, so that
  // section must be complete beforehand.
  p->model->get_config()->set_node("components/other/processors/dec", kGood);
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("other")), 0);
  // An empty buffer leads to a hard change even in "final" mode; the next check makes sure that
  // the change was not put off by saving its parameters.
  EXPECT_TRUE(log.capture->has("LM: hard lm changing. No speech, buffer is empty"));
  EXPECT_FALSE(log.capture->has("params are saved"));
  EXPECT_NE(p->decoder, before);
  EXPECT_EQ(p->prefix, "components/other/processors/dec/");
}

TEST(LegacyStreamDec, PrefixTakesTheFirstNameOfAList) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  p->model->get_config()->set_node("components/a/processors/dec", kGood);
  // Only the section of "a" is stored, which is enough for the list "a;b" to succeed.
  EXPECT_EQ(p->change_lm(names("a;b")), 0);
  EXPECT_EQ(p->prefix, "components/a/processors/dec/");
  // The refused change returns -5 and must leave the prefix of the last successful one in place.
  EXPECT_EQ(p->change_lm(names("")), -5);
  EXPECT_EQ(p->prefix, "components/a/processors/dec/");
}

TEST(LegacyStreamDec, SoftChangeOfTheLatticeDecoder) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // Symbols 1 and 2 spell AB, so a word now ends inside the buffered rows.
  run_dec(*p, peaked_feat(MSG_DATA, {0, 1, 2, 0, 0}));
  // This is the condition for a soft change: the last word end lies beyond the dropped rows. If it
  // did not hold, the test would exercise the hard path instead. No section is stored for "other"
  // here, and the soft change still succeeds.
  ASSERT_GT(p->max_hypo_end, p->dropped);
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("other")), 0);
  EXPECT_TRUE(log.capture->has("LM: soft changing lm mode is on - 1->2"));
}

// The light and squeeze decoders keep their models through set_lm: with
// speech in the buffer the change cannot happen, and is reported so, with
// the processor left as it was.
TEST(LegacyStreamDec, SoftChangeOfADecoderThatKeepsItsModelsFails) {
  const struct {
    const char* type;
    bool phrases;
    std::vector<int> speech;
  } table[] = {{"light", true, {0, 2, 2, 0, 0}}, {"sqz_decoder", false, {0, 1, 2, 0, 0}}};
  // Each decoder gets speech its own model can spell: B held over two rows for the phrases, AB for
  // the plain words.
  for (const auto& r : table) {
    auto p = make_proc(settings_with(std::string(R"("type": ")") + r.type + "\""),
                       r.phrases ? phrase_model() : search_model());
    ASSERT_TRUE(p->set_model(names())) << r.type;
    p->reset();
    run_dec(*p, peaked_feat(MSG_DATA, r.speech));
    // The stream decoder hands the light decoder no activation threshold,
    // so it reports no words: stand for speech still in the buffer.
    if (r.phrases) p->max_hypo_end = p->pushed;
    // Five rows are pushed and none dropped, so the forced end of 5 in the phrase case lies above
    // 0 and counts as buffered speech.
    ASSERT_GT(p->max_hypo_end, p->dropped) << r.type;
    const auto before = p->decoder;
    scoped_log_t log;
    EXPECT_EQ(p->change_lm(names("other")), -5) << r.type;
    EXPECT_TRUE(log.capture->has("can't change LM while speech is buffered")) << r.type;
    EXPECT_EQ(p->prefix, kPrefix) << r.type;
    EXPECT_EQ(p->decoder, before) << r.type;
    // Without speech in the buffer a new decoder takes over.
    p->model->get_config()->set_node("components/other/processors/dec",
                                     settings_with(std::string(R"("type": ")") + r.type + "\""));
    // Clears the buffered speech, so the request refused a moment ago now takes the hard path and
    // builds a decoder from the section just stored.
    p->reset();
    EXPECT_EQ(p->change_lm(names("other")), 0) << r.type;
    EXPECT_NE(p->decoder, before) << r.type;
  }
}

// A new decoder that cannot be made leaves the processor reading its old
// section with its old decoder.
TEST(LegacyStreamDec, FailedRebuildLeavesThePrefix) {
  // Covers both ways of having no speech, an empty buffer and one holding three blank rows; each
  // tries to build a new decoder.
  for (const bool silent_buffer : {false, true}) {
    auto p = make_proc();
    ASSERT_TRUE(p->set_model(names()));
    p->reset();
    if (silent_buffer) run_dec(*p, peaked_feat(MSG_DATA, {0, 0, 0}));
    // Leaves out max_num_toks, whose default of 0 makes the new decoder fail to bind.
    p->model->get_config()->set_node("components/other/processors/dec", R"({"beam": 30})");
    const auto before = p->decoder;
    EXPECT_EQ(p->change_lm(names("other")), -5) << silent_buffer;
    EXPECT_EQ(p->prefix, kPrefix) << silent_buffer;
    EXPECT_EQ(p->decoder, before) << silent_buffer;
  }
}

TEST(LegacyStreamDec, FormatsTheDecodedSentences) {
  const struct {
    const char* mode;
    int flags;
    const char* text;
    const char* last;
  } table[] = {{"NO_SPLIT", MSG_FINAL, "AB B", "B"},
               {"VAD", MSG_DATA, "AB B", "B"},
               {"VAD", MSG_FINAL, "AB B.", "B."},
               {"SENT", MSG_DATA, "AB B.", "B."}};
  // The final full stop depends on mode and flags together: VAD adds it only on the final message,
  // SENT already on a data message, and NO_SPLIT leaves it out even at the end.
  for (const auto& r : table) {
    auto p = make_proc();
    p->model->get_config()->set_node("split_mode", std::string("\"") + r.mode + "\"");
    ASSERT_TRUE(p->set_model(names()));
    p->reset();
    // Symbols 1 2 spell AB and the later 2 spells B. The blank between the two 2s is needed, since
    // a symbol repeated on adjacent rows counts as one held symbol.
    auto out = run_dec(*p, peaked_feat(r.flags, {0, 1, 2, 0, 2, 0, 0}));
    ASSERT_EQ(out->result.hypotheses.size(), 1u) << r.mode;
    const rec_hypo_t& h = out->result.hypotheses[0];
    EXPECT_EQ(h.text, r.text) << r.mode << " " << r.flags;
    ASSERT_EQ(h.words.size(), 2u);
    EXPECT_EQ(h.words[0].word, "AB");
    // The full stop must be on the last word as well as in the text, so that the two agree.
    EXPECT_EQ(h.words[1].word, r.last) << r.mode << " " << r.flags;
    EXPECT_TRUE(h.words[1].segment_end);
  }
}

TEST(LegacyStreamDec, EmptyMessageGivesAnEmptyResultWithItsFlags) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // The message has no rows at all; the result then holds no hypothesis, not a single empty one.
  auto out = run_dec(*p, std::make_shared<feat_msg_t>(MSG_DATA));
  EXPECT_TRUE(out->result.hypotheses.empty());
  EXPECT_EQ(out->flags, MSG_DATA);
}

// "B" holds its symbol at decoder frame 10 of a segment starting at stream
// frame 100: it ends at (10 + 100) x 0.04 s whichever decoder found it (the
// squeeze decoder's trace holds two records per frame).
TEST(LegacyStreamDec, WordTimesInSecondsFromTheSegmentStart) {
  for (const char* type : {"word_lattice", "sqz_decoder"}) {
    auto p = make_proc(settings_with(std::string(R"("type": ")") + type + "\""));
    p->model->get_config()->set_node("time_mark", "true");
    ASSERT_TRUE(p->set_model(names())) << type;
    p->reset();
    // Ten blank rows put symbol 2 at index 10, and the last argument places the first row at
    // stream frame 100.
    auto out = run_dec(*p, peaked_feat(MSG_FINAL, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, 100));
    ASSERT_EQ(out->result.hypotheses.size(), 1u) << type;
    const rec_hypo_t& h = out->result.hypotheses[0];
    ASSERT_EQ(h.words.size(), 1u) << type;
    EXPECT_NEAR(h.words[0].end, 4.4f, 1e-5) << type;
    EXPECT_NEAR(h.end, 4.4f, 1e-5) << type;
    EXPECT_EQ(h.text, "B") << type;
    // The final message ends the segment, so the frame counter is back at 0 for the next one.
    EXPECT_EQ(p->frames_decoded, 0);
  }
}

TEST(LegacyActivationDec, AlwaysAPlainDecoderMessage) {
  // Sets an activation threshold, without which the light decoder reports no words.
  auto p = make_proc<test_activation_t>(
      settings_with(R"("type": "light", "act_detect_thr": 0.5, "max_sym_duration": 1.0, "selfloop_pen": 0)"),
      phrase_model());
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // The input is an extended message with extra rows, to show that even this is answered with a
  // plain decoder message.
  auto ext = std::make_shared<feat_ext_msg_t>(MSG_DATA, std::vector<std::vector<float>>{});
  for (int s : {0, 2, 2, 0, 0}) ext->rows.push_back(peaked_row(6, s));
  ext->extra_rows = {{1.0f, 2.0f}};
  auto out = p->process(ext);
  EXPECT_FALSE(std::dynamic_pointer_cast<decoder_ext_msg_t>(out));
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(out);
  ASSERT_TRUE(dm);
  // The input carried only MSG_DATA; the final bit is added by the processor.
  EXPECT_EQ(dm->flags, MSG_DATA | MSG_FINAL);
  ASSERT_EQ(dm->result.hypotheses.size(), 1u);
  EXPECT_EQ(dm->result.hypotheses[0].text, "B");
  EXPECT_FLOAT_EQ(dm->result.hypotheses[0].score, 1.0f);
}

}  // namespace
}  // namespace sonaro
