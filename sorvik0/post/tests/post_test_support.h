#pragma once
// Shared by the confidence and lattice processor tests: a model archive
// packed by the zarc tool whose "dec" components are the committed binary
// test models of sonaro/lm/tests/data ("news": lm_small, vocabulary <unk>,
// <s>, </s>, w00..w08; "other": lm_tabs, the same and w09..w11; "rules":
// grapheme rules only), hand-built decoder traces, and the log lines a test
// looks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sorvik0/lm/lm_component.h"

namespace sonaro::post_test {

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string lm_data(const std::string& file) {
  return read_bytes(std::string(SONARO_SOURCE_DIR) + "/sonaro/lm/tests/data/" + file);
}

inline std::string test_data(const std::string& file) { return read_bytes(std::string(SONARO_TEST_DATA_DIR) + "/" + file); }

// W and the digits, each its own symbol.
inline std::string rules_text() {
  std::string out;
  const std::string graphemes = "W0123456789";
  for (size_t i = 0; i < graphemes.size(); ++i) out += std::string(1, graphemes[i]) + " s" + std::to_string(i) + "\n";
  return out;
}

// A model over `config` and `extra` members with the three "dec"
// components loaded.
inline std::shared_ptr<model_t> load_model(const std::string& archive, const std::string& config,
                                           std::map<std::string, std::string> extra = {}) {
  component_factory_t::register_creator("dec", make_lm_component);
  component_factory_t::register_creator("dnet", make_dnet_cache);
  extra["config.json"] = config;
  extra["news.gr2sym"] = rules_text();
  extra["news.lm.bin"] = lm_data("lm_small.f32.lm.bin");
  extra["other.gr2sym"] = rules_text();
  extra["other.lm.bin"] = lm_data("lm_tabs.f32.lm.bin");
  extra["rules.gr2sym"] = rules_text();
  const std::string path = testing::make_archive(archive, extra);
  auto m = std::make_shared<model_t>();
  EXPECT_EQ(m->load(path, false, "config.json"), 0);
  for (const char* stem : {"news", "other", "rules"}) {
    auto p = std::make_shared<lm_extra_params_t>();
    p->lm_name = stem;
    EXPECT_TRUE(m->get_component("dec", stem, "", p)) << stem;
  }
  return m;
}

struct token_spec_t {
  float score;
  int32_t word;
  int16_t symbol;
  int16_t back;
  int16_t lm;
};

// Frame f's score offset is f; `scores` (when given) are every frame's
// network scores.
inline decoder_trace_t make_trace(const std::vector<std::vector<token_spec_t>>& frames, int last, int best,
                                  std::set<int> lms, const std::vector<std::vector<float>>& scores = {}) {
  decoder_trace_t t;
  for (size_t f = 0; f < frames.size(); ++f) {
    auto d = std::make_shared<frame_data_t>();
    d->frame = static_cast<int32_t>(f);
    d->score_offset = static_cast<float>(f);
    for (const token_spec_t& s : frames[f]) d->tokens.push_back({s.score, s.word, s.symbol, s.back, s.lm});
    if (f < scores.size()) d->scores = scores[f];
    t.frames.push_back(d);
  }
  t.last_frame = last;
  t.best_token = best;
  t.lm_indices = std::move(lms);
  return t;
}

inline bool logged(const testing::captured_log_t& log, int level, const std::string& text) {
  return std::any_of(log.lines().begin(), log.lines().end(),
                     [&](const auto& l) { return l.first == level && l.second == text; });
}

}  // namespace sonaro::post_test
