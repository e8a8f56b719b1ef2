// The confidence and lattice processors through the legacy table: made by
// their types, and bound in one pipeline for a list of two language models
// (the networks are the worked case of sorvik0/post/tests/data, written by
// tools/legacy_post/make_conf_fixtures.py; the language models the
// committed binary test models of sonaro/lm/tests/data).

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sorvik0/lm/lm_component.h"
#include "sorvik0/post/conf_proc.h"
#include "sorvik0/post/lattice_proc.h"
#include "sonaro/decoding/stream_dec.h"

namespace {

// Builds small model archives in the test and checks what the registered processor types become
// once bound. Each test registers the engine types first, so it does not depend on another having
// run. The binding tests then go the same way: pack configuration, networks and language models
// into an archive, load it into a model, bind a pipeline by name, and cast the bound processors to
// their concrete types to read their state. No audio or feature message is processed; everything
// checked is settled by creation and binding.
std::string source_bytes_of(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LegacyPostProcs, TheLegacyTableMakesThem) {
  sonaro_sdk::register_engine_types();
  auto& factory = sonaro::proc_factory_t::instance();
  // The null model is enough here because only the concrete type behind each name is checked, with
  // nothing bound.
  const auto conf = factory.create("c", "conf", nullptr);
  ASSERT_EQ(conf.code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::conf_proc_t>(conf.proc));
  const auto lattice = factory.create("l", "lattice", nullptr);
  ASSERT_EQ(lattice.code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::lattice_proc_t>(lattice.proc));
}

TEST(LegacyPostProcs, APipelineBindsThemForTwoLanguageModels) {
  sonaro_sdk::register_engine_types();
  const std::string rules = "W s0\n0 s1\n1 s2\n2 s3\n3 s4\n4 s5\n5 s6\n6 s7\n7 s8\n8 s9\n9 s10\n";
  // Each language model is a pair of entries sharing a stem, while the two networks are stored
  // once, without any language model's name. Both stems get the same symbol rules.
  const std::string path = sonaro::testing::make_archive(
      "post.zarc",
      {{"config.json", R"({"p": {"c": {"type": "conf"}, "l": {"type": "lattice"}},
          "processors": {"c": {"words_net": "cw", "utt_net": "cu"}, "l": {"make_lattice": "yes"}}})"},
       {"cw.numpy", source_bytes_of("sorvik0/post/tests/data/conf_cw.numpy")},
       {"cu.numpy", source_bytes_of("sorvik0/post/tests/data/conf_cu.numpy")},
       {"news.gr2sym", rules},
       {"news.lm.bin", source_bytes_of("sonaro/lm/tests/data/lm_small.f32.lm.bin")},
       {"other.gr2sym", rules},
       {"other.lm.bin", source_bytes_of("sonaro/lm/tests/data/lm_tabs.f32.lm.bin")}});
  auto model = std::make_shared<sonaro::model_t>();
  ASSERT_EQ(model->load(path, false, "config.json"), 0);
  // Both decoding components are requested before any bind, with the stem as component name and as
  // lm_name, so a failure here names the language model at fault.
  for (const char* stem : {"news", "other"}) {
    auto p = std::make_shared<sonaro::lm_extra_params_t>();
    p->lm_name = stem;
    ASSERT_TRUE(model->get_component("dec", stem, "", p)) << stem;
  }
  // The semicolon separates the two language models within one string.
  const sonaro::rec_params_t names{"p", "base", "news;other"};
  sonaro::pipeline_t preload(model);
  ASSERT_EQ(preload.bind(names, "", sonaro::BIND_PRELOAD, ""), 0);
  // Names join a language model with a configured network: two times two gives four components,
  // although the archive holds just cw and cu.
  for (const char* c : {"news_cw", "news_cu", "other_cw", "other_cu"}) EXPECT_TRUE(model->has_component("dnet", c)) << c;
  sonaro::pipeline_t pipe(model);
  ASSERT_EQ(pipe.bind(names, "", sonaro::BIND_SET_MODEL, ""), 0);
  // Processors follow the configuration's order, so index 0 is "c" and index 1 is "l".
  ASSERT_EQ(pipe.procs.size(), 2u);
  auto conf = std::dynamic_pointer_cast<sonaro::conf_proc_t>(pipe.procs[0].second);
  auto lattice = std::dynamic_pointer_cast<sonaro::lattice_proc_t>(pipe.procs[1].second);
  ASSERT_TRUE(conf && lattice);
  EXPECT_TRUE(conf->words_net && conf->utt_net);
  // The description shows the network names as configured, without the language model prefix.
  EXPECT_EQ(conf->describe(), "conf(cw/cu:0)");
  EXPECT_EQ(lattice->lms.size(), 2u);
  EXPECT_TRUE(lattice->make_lattice);
}

// The lattice reads every token of the trace, so the decoder before it
// keeps them all; with the confidence processor after it, it drops those no
// path can come back to.
TEST(LegacyPostProcs, OnlyALatticeAfterTheDecoderKeepsItsWholeTrace) {
  sonaro_sdk::register_engine_types();
  // The two pipelines share the decoder's settings and differ in the processor after it, so a
  // different flag can come from that alone.
  const std::string path = sonaro::testing::make_archive(
      "whole_trace.zarc",
      {{"config.json", R"({"lattice_after": {"d": {"type": "stream_dec"}, "l": {"type": "lattice"}},
          "conf_after": {"d": {"type": "stream_dec"}, "c": {"type": "conf"}},
          "processors": {"c": {"words_net": "cw", "utt_net": "cu"}, "l": {"make_lattice": "yes"},
                         "d": {"lmodel": "news"}}})"},
       {"cw.numpy", source_bytes_of("sorvik0/post/tests/data/conf_cw.numpy")},
       {"cu.numpy", source_bytes_of("sorvik0/post/tests/data/conf_cu.numpy")},
       {"news.gr2sym", "W s0\n0 s1\n1 s2\n"},
       {"news.lm.bin", source_bytes_of("sonaro/lm/tests/data/lm_small.f32.lm.bin")}});
  auto model = std::make_shared<sonaro::model_t>();
  ASSERT_EQ(model->load(path, false, "config.json"), 0);
  // std::pair deduces const char* from both literals despite their different lengths, which gives
  // the list one element type.
  for (const auto& [pipeline, whole] : {std::pair{"lattice_after", true}, std::pair{"conf_after", false}}) {
    sonaro::pipeline_t pipe(model);
    ASSERT_EQ(pipe.bind({pipeline, "base", "base"}, "", sonaro::BIND_PRELOAD, ""), 0) << pipeline;
    ASSERT_EQ(pipe.procs.size(), 2u) << pipeline;
    auto dec = std::dynamic_pointer_cast<sonaro::stream_dec_t>(pipe.procs[0].second);
    ASSERT_TRUE(dec) << pipeline;
    // Binding alone must have set the flag, as no frame has been decoded.
    EXPECT_EQ(dec->whole_trace, whole) << pipeline;
  }
}

}  // namespace
