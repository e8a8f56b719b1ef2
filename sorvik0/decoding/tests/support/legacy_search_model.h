#pragma once
// The current decoders' tiny search model (sonaro/decoding/tests/data, made
// by tools/decoding/make_search_fixtures.py) for the legacy decoding tests,
// which run in a scratch directory.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/decoding/tests/support/decoding_test_models.h"

namespace sonaro::legacy_test {

// Stands for the network processor: rows every 40 ms, six scores each.
class net_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  float frame_shift() override { return 0.04f; }
  int output_size() override { return 6; }
};

inline std::string search_data(const std::string& name) {
  return std::string(SONARO_SOURCE_DIR) + "/sonaro/decoding/tests/data/" + name;
}

// Words AB (1 2), AC (1 3), B (2), CDE (3 4 5), DD (4 4) over a trigram model.
inline decoder_source_t search_model(int kind = LM_KIND_BASE) {
  auto lm = decoding_test::load_lm(search_data("search_lm.arpa"));
  return {lm, decoding_test::make_tree(*lm, decoding_test::read_spellings(search_data("search_words.txt"))), nullptr,
          kind, nullptr};
}

// The same words as additional words, with "EE" (5) as their stop words.
inline decoder_source_t phrase_model() {
  decoder_source_t add = search_model(LM_KIND_ADD);
  decoding_test::write_unigram_arpa("filler.arpa", {{"EE", -0.1f}});
  auto filler = decoding_test::load_lm("filler.arpa");
  add.stop = std::make_shared<decoder_source_t>(
      decoder_source_t{filler, decoding_test::make_tree(*filler, {{"EE", {5}}}), nullptr, LM_KIND_STOP, nullptr});
  return add;
}

}  // namespace sonaro::legacy_test

#include <fstream>
#include <sstream>
#include <vector>

namespace sonaro::legacy_test {

// A case of a search fixture file: "case <kind> <frames> <width> <lm_scale>
// <word_pen> <unk_pen> <selfloop_pen>", its rows, then "expect <score>
// <absolute score> <text>", where score is the best root token's relative
// to the best one trace record earlier.
struct search_case_t {
  std::string kind;
  float lm_scale = 0, word_pen = 0, blank_pen = 0, selfloop_pen = 0;
  std::vector<std::vector<float>> rows;
  float score = 0, absolute = 0;
  std::string text;

  decoder_params_t params() const {
    decoder_params_t p = decoding_test::wide_params();
    p.lm_scale = lm_scale;
    p.word_pen = word_pen;
    p.blank_pen = blank_pen;
    p.selfloop_pen = selfloop_pen;
    return p;
  }
};

inline std::vector<search_case_t> read_search_cases(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<search_case_t> out;
  std::string word;
  while (f >> word) {
    if (word != "case") {
      std::getline(f, word);  // a comment
      continue;
    }
    search_case_t c;
    size_t frames = 0, width = 0;
    f >> c.kind >> frames >> width >> c.lm_scale >> c.word_pen >> c.blank_pen >> c.selfloop_pen;
    c.rows.assign(frames, std::vector<float>(width));
    for (auto& row : c.rows) {
      for (float& v : row) f >> v;
    }
    f >> word >> c.score >> c.absolute;
    if (word != "expect") throw std::runtime_error("bad case in " + path);
    std::getline(f, c.text);  // may be empty
    c.text.erase(0, c.text.find_first_not_of(' '));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace sonaro::legacy_test
