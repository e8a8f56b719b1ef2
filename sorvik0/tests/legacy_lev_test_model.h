#pragma once
// A legacy model for the comparison, aligner and data-set tests: a
// language model loaded from the archive ("news": the current generation's
// lm_small test model, words w00..w08) spelled by ten grapheme rules, so its
// dictionary has "SIL" 0, "UNK" 1 and per rule i the symbol "s<i>" as id
// 2 + 2i and its word-end twin "s<i>_E" as 3 + 2i; and a rules-only one
// ("other.gr2sym", kind -1).

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "sonaro/core/model.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/lm/lm_component_base.h"

namespace sonaro::legacy_post_test {

inline std::string news_rules() {
  std::string out;
  const std::string graphemes = "W012345678";
  for (std::size_t i = 0; i < graphemes.size(); ++i) out += std::string(1, graphemes[i]) + " s" + std::to_string(i) + "\n";
  return out;
}

inline std::string source_bytes(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The model of `config` plus the language-model members and `extra`.
inline std::shared_ptr<model_t> load_model(const std::string& archive, const std::string& config,
                                           std::map<std::string, std::string> extra = {}) {
  sonaro_sdk::register_engine_types();  // before the model: its factory copies the creators
  extra["config.json"] = config;
  extra["news.gr2sym"] = news_rules();
  extra["news.lm.bin"] = source_bytes("sonaro/lm/tests/data/lm_small.f32.lm.bin");
  extra["other.gr2sym"] = "A a\n";
  auto model = std::make_shared<model_t>();
  if (model->load(testing::make_archive(archive, extra), false, "config.json") != 0) return nullptr;
  return model;
}

// Makes the "dec" component `name` from the members of `stem`.
inline std::shared_ptr<lm_component_base_t> make_lm(model_t& model, const std::string& name, const std::string& stem) {
  auto params = std::make_shared<lm_extra_params_t>();
  params->lm_name = stem;
  return std::dynamic_pointer_cast<lm_component_base_t>(model.get_component("dec", name, "", params));
}

}  // namespace sonaro::legacy_post_test
