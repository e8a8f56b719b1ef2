#pragma once
// Tiny language models, trees and log capture shared by the decoding tests
// (they run in a scratch directory).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sonaro/decoding/decoder_params.h"
#include "sonaro/decoding/decoder_source.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace sonaro::decoding_test {

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

inline std::shared_ptr<lm_base_t> load_lm(const std::string& arpa_path) {
  auto lm = std::make_shared<multi_arpa_t>();
  if (!lm->load_arpa(arpa_path)) throw std::runtime_error("cannot load " + arpa_path);
  return lm;
}

// Writes an ARPA text (unigrams only) of the given words and log10 scores.
inline std::string write_unigram_arpa(const std::string& path, const std::vector<std::pair<std::string, float>>& words) {
  std::ofstream f(path);
  f << "\\data\\\nngram 1=" << words.size() + 3 << "\n\n\\1-grams:\n-3.0 <unk>\n-99 <s>\n-1.0 </s>\n";
  for (const auto& [w, p] : words) f << p << " " << w << "\n";
  f << "\n\\end\\\n";
  return path;
}

// A tree over `spellings` (word text -> subword ids) scored by the model's unigrams.
inline std::shared_ptr<lextree_t> make_tree(const lm_base_t& lm,
                                            const std::vector<std::pair<std::string, std::vector<int16_t>>>& spellings) {
  std::vector<word_transcription_t> list;
  for (const auto& [w, ids] : spellings) {
    const int id = lm.word_id(w);
    lm_context_t next;
    int order = 0;
    list.push_back({ids, id, lm.score(kLmEmptyContext, id, next, order)});
  }
  auto tree = std::make_shared<lextree_t>();
  tree->build(list);
  tree->optimize();
  return tree;
}

// Spellings of tests/data/search_words.txt ("WORD id id ...").
inline std::vector<std::pair<std::string, std::vector<int16_t>>> read_spellings(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::pair<std::string, std::vector<int16_t>>> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string w;
    in >> w;
    std::vector<int16_t> ids;
    int id = 0;
    while (in >> id) ids.push_back(static_cast<int16_t>(id));
    if (!w.empty()) out.emplace_back(w, ids);
  }
  return out;
}

inline decoder_source_t search_source(int kind = LM_KIND_BASE) {
  auto lm = load_lm(data_path("search_lm.arpa"));
  return {lm, make_tree(*lm, read_spellings(data_path("search_words.txt"))), nullptr, kind, nullptr};
}

// A model large enough that a frame makes thousands of candidates, so the
// count cut rises while the frame is still being expanded. Another seed
// gives other words and spellings over the same 40 symbols.
inline decoder_source_t crowded_source(unsigned seed = 31, int kind = LM_KIND_BASE) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> prob(-4.0f, -0.5f);
  std::uniform_int_distribution<int> length(1, 4), symbol(1, 39);
  std::vector<std::pair<std::string, float>> words;
  std::vector<std::pair<std::string, std::vector<int16_t>>> spellings;
  for (int w = 0; w < 600; ++w) {
    const std::string name = "c" + std::to_string(w);
    words.emplace_back(name, prob(rng));
    std::vector<int16_t> ids(static_cast<size_t>(length(rng)));
    for (auto& id : ids) id = static_cast<int16_t>(symbol(rng));
    spellings.emplace_back(name, ids);
  }
  auto lm = load_lm(write_unigram_arpa("crowded" + std::to_string(seed) + ".arpa", words));
  return {lm, make_tree(*lm, spellings), nullptr, kind, nullptr};
}

// Log-probabilities of `size` symbols with normal noise of `spread`.
inline std::vector<float> pruning_row(std::mt19937& rng, size_t size = 6, float spread = 1.5f) {
  std::normal_distribution<float> noise(0.0f, spread);
  std::vector<float> row(size);
  float sum = 0.0f;
  for (auto& v : row) sum += std::exp(v = noise(rng));
  for (auto& v : row) v -= std::log(sum);
  return row;
}

// Collects log lines while alive.
class log_capture_t : public internal_log_handler_t {
 public:
  void log(int, std::string text) override { lines.push_back(std::move(text)); }
  bool has(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

struct scoped_log_t {
  std::shared_ptr<log_capture_t> capture = std::make_shared<log_capture_t>();
  scoped_log_t() { log_t::instance().set_handler(capture); }
  ~scoped_log_t() { log_t::instance().set_handler(nullptr); }
};

// A row of `size` natural-log scores: `hot` gets log(0.9), the rest share 0.1.
inline std::vector<float> peaked_row(int size, int hot) {
  std::vector<float> row(static_cast<size_t>(size), std::log(0.1f / static_cast<float>(size - 1)));
  row[static_cast<size_t>(hot)] = std::log(0.9f);
  return row;
}

// A feature message of peaked rows of `size` scores, one per entry of `hot`.
inline std::shared_ptr<feat_msg_t> peaked_feat(int flags, const std::vector<int>& hot, int start = 0, int size = 6) {
  std::vector<std::vector<float>> rows;
  for (int s : hot) rows.push_back(peaked_row(size, s));
  auto m = std::make_shared<feat_msg_t>(flags, rows);
  m->start_frame = start;
  return m;
}

// What a decoder processor makes of `m`, which must be a decoder message.
inline std::shared_ptr<decoder_msg_t> run_dec(proc_t& p, std::shared_ptr<msg_t> m) {
  auto out = std::dynamic_pointer_cast<decoder_msg_t>(p.process(std::move(m)));
  EXPECT_TRUE(out);
  return out;
}

// Wide enough that nothing is pruned.
inline decoder_params_t wide_params() {
  decoder_params_t p;
  p.max_tokens = 30000;
  p.beam = 1000.0f;
  p.lm_scale = 1.0f;
  p.selfloop_pen = -0.5f;
  return p;
}

}  // namespace sonaro::decoding_test
