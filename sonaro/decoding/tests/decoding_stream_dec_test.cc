// The streaming and activation decoder processors over tiny models built in
// the tests (tests/data/search_lm.arpa from tools/decoding/make_search_fixtures.py).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/stream_dec.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

constexpr const char* kPrefix = "components/base/processors/dec/";

// Stands for the network processor: rows every 40 ms, six scores each.
class net_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  float frame_shift() override { return 0.04f; }
  int output_size() override { return 6; }
  float processed_time() override { return seconds; }
  float seconds = 0.0f;
};

// Resolves LM names to test models: "base" and "other" are the search
// model, "bad" resolves to nothing.
template <typename Proc>
class test_proc_t : public Proc {
 public:
  using Proc::Proc;
  std::vector<decoder_source_t> resolve_sources(const rec_params_t& names) override {
    ++resolved;
    if (names.lm_model.find("bad") != std::string::npos) return {};
    return {source};
  }
  decoder_source_t source = search_source();
  int resolved = 0;
  using Proc::buffer;
  using Proc::dropped;
  using Proc::frames_decoded;
  using Proc::max_hypo_end;
  using Proc::pending;
  using Proc::keep_context;
  using Proc::read_params;
};

using test_stream_t = test_proc_t<stream_dec_t>;

std::shared_ptr<model_t> make_model(const std::string& settings) {
  auto m = std::make_shared<model_t>();
  m->get_config()->set_node("components/base/processors/dec", settings);
  return m;
}

const char* kGood = R"({"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5})";

rec_params_t names(const std::string& lm = "base") { return {"pipeline", "base", lm}; }

// The search model's words as additional words, with "EE" (symbol 5) as
// their stop word: what the light decoder takes.
decoder_source_t phrase_source() {
  decoder_source_t add = search_source(LM_KIND_ADD);
  write_unigram_arpa("filler.arpa", {{"EE", -0.1f}});
  auto filler = load_lm("filler.arpa");
  add.stop = std::make_shared<decoder_source_t>(
      decoder_source_t{filler, make_tree(*filler, {{"EE", {5}}}), nullptr, LM_KIND_STOP, nullptr});
  return add;
}

template <typename Proc = test_stream_t>
std::shared_ptr<Proc> make_proc(const std::string& settings = kGood, bool with_source = true) {
  auto model = make_model(settings);
  auto p = std::make_shared<Proc>(model);
  if (with_source) p->set_parent(std::make_shared<net_source_t>(model));
  EXPECT_TRUE(p->init(kPrefix, names()));
  return p;
}

TEST(StreamDec, ZeroTokensOrBeamFailsToBind) {
  for (const char* settings : {R"({"beam": 30})", R"({"max_num_toks": 500})", "{}"}) {
    auto p = make_proc(settings);
    scoped_log_t log;
    EXPECT_FALSE(p->set_model(names())) << settings;
    EXPECT_TRUE(log.capture->has("must be")) << settings;
  }
  auto p = make_proc();
  EXPECT_TRUE(p->set_model(names()));
  EXPECT_EQ(p->describe(), "lattice_decoder_t");
}

// Standing first in a pipeline, a decoder is handed no message: that is a
// wiring error it names, never a read through a null pointer.
TEST(StreamDec, NoMessageIsRefusedByName) {
  auto p = make_proc(kGood, false);
  ASSERT_TRUE(p->set_model(names()));
  try {
    p->pull();
    FAIL() << "a pull without a parent gave a message";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "stream_dec_t got no message: it needs a processor before it");
  }
}

TEST(StreamDec, DecoderTypeByPrefix) {
  struct row_t {
    const char* type;
    const char* name;
  } table[] = {{"word_lattice", "lattice_decoder_t"},
               {"word_lattice_fast", "lattice_decoder_t"},
               {"sqz_decoder", "sqz_decoder_t"},
               {"sqz_decoder2", "sqz_decoder_t"}};
  for (const auto& r : table) {
    auto p = make_proc(std::string(R"({"max_num_toks": 500, "beam": 30, "type": ")") + r.type + "\"}");
    ASSERT_TRUE(p->set_model(names())) << r.type;
    EXPECT_EQ(p->describe(), r.name);
  }
  auto p = make_proc(R"({"max_num_toks": 500, "beam": 30, "type": "viterbi"})");
  EXPECT_EQ(p->describe(), "Undefined decoder name");
  try {
    p->set_model(names());
    FAIL();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "Decoder type is not supported");
  }
}

TEST(StreamDec, NoModelsFailsToBind) {
  auto p = make_proc();
  EXPECT_FALSE(p->set_model(names("bad")));
  EXPECT_FALSE(p->decoder);
}

TEST(StreamDec, DecodesWordsWithTimeMarks) {
  auto p = make_proc(R"({"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5})");
  p->model->get_config()->set_node("time_mark", "true");
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto a = run_dec(*p, peaked_feat(MSG_DATA, {0, 1, 2, 0}, 100));
  auto b = run_dec(*p, peaked_feat(MSG_FINAL, {2, 0, 0}, 104));
  ASSERT_EQ(b->result.hypotheses.size(), 1u);
  const rec_hypo_t& h = b->result.hypotheses[0];
  EXPECT_EQ(h.text, "AB B");
  ASSERT_EQ(h.words.size(), 2u);
  // "B" holds its symbol at decoder frame 4: (4 + 100) x 0.04 s.
  EXPECT_FLOAT_EQ(h.words[1].end, 0.04f * 104);
  EXPECT_FLOAT_EQ(h.words[0].start, 0.04f * 100);
  EXPECT_FLOAT_EQ(h.end, h.words[1].end);
  EXPECT_FLOAT_EQ(h.start, h.words[0].start);
  EXPECT_EQ(b->flags, MSG_FINAL);
  EXPECT_EQ(b->trace.frames.size(), 7u);
  // The segment ended: counting starts again.
  EXPECT_EQ(p->frames_decoded, 0);
}

TEST(StreamDec, WordEndingAtFrameTenOfASegmentAtFrameHundred) {
  auto p = make_proc();
  p->model->get_config()->set_node("time_mark", "true");
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  // "B" at decoder frame 10.
  auto out = run_dec(*p, peaked_feat(MSG_FINAL, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, 100));
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  ASSERT_EQ(out->result.hypotheses[0].words.size(), 1u);
  EXPECT_NEAR(out->result.hypotheses[0].words[0].end, 4.4f, 1e-5);
}

TEST(StreamDec, TimeMarksOffGiveZeroTimes) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto out = run_dec(*p, peaked_feat(MSG_FINAL, {0, 1, 2, 0, 2, 0, 0}, 100));
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  const auto& h = out->result.hypotheses[0];
  EXPECT_EQ(h.text, "AB B");
  for (const auto& w : h.words) {
    EXPECT_EQ(w.start, 0.0f);
    EXPECT_EQ(w.end, 0.0f);
  }
  EXPECT_EQ(h.start, 0.0f);
  EXPECT_EQ(h.end, 0.0f);
}

TEST(StreamDec, EmptyMessageGivesNoHypotheses) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto out = run_dec(*p, std::make_shared<feat_msg_t>(MSG_DATA));
  EXPECT_TRUE(out->result.hypotheses.empty());
  EXPECT_TRUE(out->trace.frames.empty());
  EXPECT_EQ(out->flags, MSG_DATA);
}

// The network may have no rows left for the message that ends the input
// (a FILE pipeline's last pass): the words decoded before it must still
// come back with it, since the task reports that message as final.
TEST(StreamDec, EndOfInputWithoutRowsGivesTheDecodedWords) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto speech = run_dec(*p, peaked_feat(MSG_DATA, {0, 1, 2, 0, 2, 0, 0}));
  ASSERT_EQ(speech->result.hypotheses.size(), 1u);
  for (int end : {MSG_END_EMPTY, MSG_END}) {
    auto out = run_dec(*p, std::make_shared<feat_msg_t>(end));
    ASSERT_EQ(out->result.hypotheses.size(), 1u) << end;
    EXPECT_EQ(out->result.hypotheses[0].text, "AB B") << end;
    EXPECT_EQ(out->flags, end);
  }
}

// What a consumer can read of a decoder message.
std::string message_text(const decoder_msg_t& m) {
  std::string t = "flags " + std::to_string(m.flags) + " frames " + std::to_string(m.trace.frames.size()) +
                  " last " + std::to_string(m.trace.last_frame) + " best " + std::to_string(m.trace.best_token) +
                  " finals " + std::to_string(m.trace.final_tokens.size()) + " lms " +
                  std::to_string(m.trace.lm_indices.size()) + " text '" + m.result.text + "'";
  for (const auto& h : m.result.hypotheses) {
    t += " | " + h.text + " " + std::to_string(h.path_score) + " " + std::to_string(h.start) + "-" +
         std::to_string(h.end) + " ends " + std::to_string(h.word_ends.size());
    for (const auto& w : h.words) {
      t += " [" + w.word + " " + std::to_string(w.start) + " " + std::to_string(w.end) + " " +
           std::to_string(w.score) + "]";
    }
  }
  return t;
}

// The decoder hands its messages out again once they are let go of: a
// consumer that keeps every message must see exactly what one that lets
// each go sees, and what it keeps must never change afterwards.
TEST(StreamDec, MessagesKeptByAConsumerAreNeverRewritten) {
  const struct {
    int flags;
    std::vector<int> hot;
  } pushes[] = {{MSG_DATA, {0, 1, 2, 0}}, {MSG_NO_DATA, {}},     {MSG_DATA, {0, 2, 0}}, {MSG_FINAL, {2, 0, 0}},
                {MSG_DATA, {1, 1, 0}},    {MSG_NO_DATA, {}},     {MSG_DATA, {2, 0, 1}}, {MSG_DATA, {0, 0, 2}},
                {MSG_FINAL, {}},          {MSG_DATA, {1, 2, 0}}};
  auto keeper = make_proc();
  auto letter = make_proc();
  for (auto* p : {&keeper, &letter}) {
    (*p)->model->get_config()->set_node("time_mark", "true");
    ASSERT_TRUE((*p)->set_model(names()));
    (*p)->reset();
  }
  std::vector<std::shared_ptr<decoder_msg_t>> kept;
  std::vector<std::string> seen;
  for (const auto& push : pushes) {
    kept.push_back(run_dec(*keeper, peaked_feat(push.flags, push.hot)));
    seen.push_back(message_text(*kept.back()));
    EXPECT_EQ(message_text(*run_dec(*letter, peaked_feat(push.flags, push.hot))), seen.back());
  }
  // The stream recognises words, or there would be nothing to compare.
  EXPECT_NE(seen[3].find(" ["), std::string::npos) << seen[3];
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(message_text(*kept[i]), seen[i]) << "message " << i;
}

TEST(StreamDec, NotAFeatureMessageIsRefused) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto dm = std::make_shared<decoder_msg_t>(MSG_DATA, rec_result_t{}, decoder_trace_t{});
  try {
    p->process(dm);
    FAIL();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "stream_dec_t msg cating fail. stream_dec_t need feat msg.");
  }
}

TEST(StreamDec, RescoringFilters) {
  struct row_t {
    const char* mode;
    int flags;
    bool decoded;
  } table[] = {{"hypo", MSG_DATA | MSG_NO_RESULT, false}, {"hypo", MSG_DATA, true},
               {"final", MSG_DATA, false},                {"final", MSG_DATA | MSG_NO_RESULT, true},
               {"all", MSG_DATA | MSG_NO_RESULT, true},   {"hypo", MSG_FINAL, false}};
  for (const auto& r : table) {
    auto p = make_proc(std::string(R"({"max_num_toks": 500, "beam": 30, "rescoring": ")") + r.mode + "\"}");
    ASSERT_TRUE(p->set_model(names()));
    p->reset();
    auto in = peaked_feat(r.flags, {0, 2, 0});
    auto out = p->process(in);
    EXPECT_EQ(out == in, !r.decoded) << r.mode << " " << r.flags;
  }
}

TEST(StreamDec, SwStreamerModeIsRefused) {
  auto p = make_proc();
  p->model->get_config()->set_node("pipeline", R"({"mode": "SW_STREAMER"})");
  ASSERT_TRUE(p->set_model(names()));
  EXPECT_THROW(p->process(peaked_feat(MSG_DATA, {0})), incorrect_use_exception);
}

TEST(StreamDec, SoftChangeWhenSpeechIsInTheBuffer) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  run_dec(*p, peaked_feat(MSG_DATA, {0, 1, 2, 0, 0}));
  ASSERT_GT(p->max_hypo_end, 0);
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("other")), 0);
  EXPECT_TRUE(log.capture->has("LM: soft changing lm mode is on - 1->2"));
  EXPECT_EQ(p->prefix, "components/other/processors/dec/");
}

TEST(StreamDec, SilentBufferIsDecodedAgainWithTheNewModels) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  run_dec(*p, peaked_feat(MSG_DATA, {0, 0, 0}));
  EXPECT_EQ(p->max_hypo_end, 0);
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("base")), 0);
  EXPECT_TRUE(log.capture->has("LM: lm changing, no speech in buffer, reusing buffer"));
  EXPECT_EQ(p->frames_decoded, 3);
  auto out = run_dec(*p, peaked_feat(MSG_FINAL, {2, 0, 0}));
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  EXPECT_EQ(out->result.hypotheses[0].text, "B");
}

TEST(StreamDec, HardChangeWithAnEmptyBuffer) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("base")), 0);
  EXPECT_TRUE(log.capture->has("LM: hard lm changing. No speech, buffer is empty"));
}

TEST(StreamDec, UnresolvedChangeLeavesThePrefix) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  EXPECT_EQ(p->change_lm(names("bad")), -5);
  EXPECT_EQ(p->prefix, kPrefix);
  EXPECT_EQ(p->change_lm(names("")), -5);
}

// A new decoder that cannot be made, for want of settings or of a known
// type, leaves the processor reading its old section with its old decoder.
TEST(StreamDec, FailedRebuildLeavesThePrefix) {
  const struct {
    const char* section;
    bool silent_buffer;  // else an empty one
    bool throws;
  } table[] = {{"{}", false, false},
               {"{}", true, false},
               {R"({"max_num_toks": 500, "beam": 30, "type": "viterbi"})", false, true},
               {R"({"max_num_toks": 500, "beam": 30, "type": "viterbi"})", true, true}};
  for (const auto& r : table) {
    auto p = make_proc();
    ASSERT_TRUE(p->set_model(names()));
    p->reset();
    if (r.silent_buffer) run_dec(*p, peaked_feat(MSG_DATA, {0, 0, 0}));
    p->model->get_config()->set_node("components/other/processors/dec", r.section);
    const auto before = p->decoder;
    if (r.throws) {
      EXPECT_THROW(p->change_lm(names("other")), incorrect_use_exception) << r.section;
    } else {
      EXPECT_EQ(p->change_lm(names("other")), -5) << r.section;
    }
    EXPECT_EQ(p->prefix, kPrefix) << r.section;
    EXPECT_EQ(p->decoder, before) << r.section;
    // The old section still binds.
    EXPECT_TRUE(p->set_model(names())) << r.section;
  }
}

// The light decoder keeps its models through set_lm: a change that would
// reach it there (speech in the buffer, or any change in mode "final") is
// refused and leaves the processor as it was.
TEST(StreamDec, SoftChangeOfTheLightDecoderFails) {
  for (const char* rescoring : {"all", "final"}) {
    const std::string settings =
        std::string(R"({"max_num_toks": 500, "beam": 30, "type": "light", "rescoring": ")") + rescoring + "\"}";
    auto p = make_proc(settings);
    p->source = phrase_source();
    ASSERT_TRUE(p->set_model(names())) << rescoring;
    p->reset();
    // Mode "final" defers every change to set_lm: refused with or without
    // speech. Otherwise speech must be in the buffer; the stream decoder
    // hands the light decoder no activation threshold, so it reports no
    // words: stand for speech still in the buffer.
    if (std::string(rescoring) == "all") {
      run_dec(*p, peaked_feat(MSG_DATA, {0, 2, 2, 0, 0}));
      p->max_hypo_end = 5;
      ASSERT_GT(p->max_hypo_end, p->dropped);
    }
    const auto before = p->decoder;
    scoped_log_t log;
    EXPECT_EQ(p->change_lm(names("other")), -5) << rescoring;
    EXPECT_TRUE(log.capture->has("light_decoder_t can't change LM")) << rescoring;
    EXPECT_EQ(p->prefix, kPrefix) << rescoring;
    EXPECT_EQ(p->decoder, before) << rescoring;
    EXPECT_TRUE(p->pending.empty()) << rescoring;
  }
  // Without speech in the buffer a new decoder takes over.
  auto p = make_proc(R"({"max_num_toks": 500, "beam": 30, "type": "light"})");
  p->source = phrase_source();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  p->model->get_config()->set_node("components/other/processors/dec",
                                   R"({"max_num_toks": 500, "beam": 30, "type": "light"})");
  const auto before = p->decoder;
  EXPECT_EQ(p->change_lm(names("other")), 0);
  EXPECT_NE(p->decoder, before);
  EXPECT_EQ(p->prefix, "components/other/processors/dec/");
}

TEST(StreamDec, LmNameIsCopiedLiterally) {
  auto p = make_proc();
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  p->model->get_config()->set_node("components/x$&y$1/processors/dec", kGood);
  EXPECT_EQ(p->change_lm(names("x$&y$1")), 0);
  EXPECT_EQ(p->prefix, "components/x$&y$1/processors/dec/");
}

TEST(StreamDec, DelayedChangeInFinalModeSurvivesTheSegmentEnd) {
  auto p = make_proc(R"({"max_num_toks": 500, "beam": 30, "rescoring": "final"})");
  ASSERT_TRUE(p->set_model(names()));
  p->reset();
  auto* src = static_cast<net_source_t*>(p->parent.get());
  src->seconds = 0.2f;  // asked for at 0.2 s = frame 5
  scoped_log_t log;
  EXPECT_EQ(p->change_lm(names("other")), 0);
  EXPECT_TRUE(log.capture->has("LM: lm changing: params are saved for next changing"));
  ASSERT_EQ(p->pending.size(), 1u);
  // A segment of 3 frames ends before that moment: the change waits on.
  run_dec(*p, peaked_feat(MSG_FINAL | MSG_NO_RESULT, {0, 2, 0}));
  ASSERT_EQ(p->pending.size(), 1u);
  EXPECT_FALSE(log.capture->has("soft changing lm mode is on"));
  // The next segment starts at stream frame 3; the change applies once
  // 0.04 x (3 + frames) passes 0.2 s, before the fourth row.
  run_dec(*p, peaked_feat(MSG_NO_RESULT, {0, 0, 0}, 3));
  EXPECT_EQ(p->pending.size(), 1u);
  run_dec(*p, peaked_feat(MSG_NO_RESULT, {0}));
  EXPECT_TRUE(log.capture->has("LM: soft changing lm mode is on - 1->2"));
  EXPECT_TRUE(p->pending.empty());
}

using test_activation_t = test_proc_t<activation_dec_t>;

TEST(ActivationDec, ReportsProbabilitiesAndSetsTheFinalBit) {
  auto p = make_proc<test_activation_t>(R"({"max_num_toks": 500, "beam": 30, "type": "light",
      "act_detect_thr": 0.5, "max_sym_duration": 1.0, "selfloop_pen": 0})");
  p->source = phrase_source();
  ASSERT_TRUE(p->set_model(names()));
  EXPECT_EQ(p->describe(), "light_decoder_t");
  p->reset();
  auto out = std::dynamic_pointer_cast<decoder_msg_t>(p->process(peaked_feat(MSG_DATA, {0, 2, 2, 0, 0})));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->flags, MSG_DATA | MSG_FINAL);
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  const auto& h = out->result.hypotheses[0];
  EXPECT_EQ(h.text, "B");
  ASSERT_EQ(h.words.size(), 1u);
  // The best token's log score 0 becomes probability 1.
  EXPECT_FLOAT_EQ(h.score, 1.0f);
  EXPECT_FLOAT_EQ(h.words[0].score, 1.0f);
  auto empty = std::dynamic_pointer_cast<decoder_msg_t>(p->process(std::make_shared<feat_msg_t>(MSG_DATA)));
  EXPECT_EQ(empty->flags, MSG_DATA);
  EXPECT_TRUE(empty->result.hypotheses.empty());
  auto ext = std::make_shared<feat_ext_msg_t>(MSG_DATA, std::vector<std::vector<float>>{peaked_row(6, 0)});
  ext->extra_rows = {{1.0f, 2.0f}};
  auto ext_out = std::dynamic_pointer_cast<decoder_ext_msg_t>(p->process(ext));
  ASSERT_TRUE(ext_out);
  EXPECT_EQ(ext_out->extra_rows, ext->extra_rows);
}

// The stream decoder's own settings are not the activation decoder's: it
// takes values for them that the stream decoder refuses, and hands its
// decoder one hypothesis, the threshold -3 and no added-words boost.
TEST(ActivationDec, ReadsNoneOfTheStreamDecodersOwnSettings) {
  const arg_map_t own = {{"hypo_topn", "0"}, {"hypo_topn_thr", "1e30"}, {"add_dict_boost", "1e30"},
                         {"stream_ctx_store", "true"}};
  auto stream = make_proc();
  decoder_params_t refused;
  EXPECT_THROW(stream->read_params(*stream->model->get_config(), own, refused), runtime_exception);
  auto p = make_proc<test_activation_t>();
  decoder_params_t b;
  ASSERT_TRUE(p->read_params(*p->model->get_config(), own, b));
  EXPECT_EQ(b.hypo_count, 1);
  EXPECT_FLOAT_EQ(b.hypo_thr, -3.0f);
  EXPECT_FLOAT_EQ(b.add_dict_boost, 0.0f);
  EXPECT_FALSE(p->keep_context);
  EXPECT_EQ(b.max_tokens, 500);
  EXPECT_FLOAT_EQ(b.beam, 30.0f);
}

TEST(ActivationDec, NotAFeatureMessageIsRefused) {
  auto p = make_proc<test_activation_t>();
  try {
    p->process(std::make_shared<decoder_msg_t>(MSG_DATA, rec_result_t{}, decoder_trace_t{}));
    FAIL();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "activation_dec_t msg casting fail. activation_dec_t needs feat msg.");
  }
}

}  // namespace
}  // namespace sonaro
