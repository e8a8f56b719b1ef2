// The synthesis soak in short: a few hundred streams in each phase, of
// the tiny model the pipeline's tests use (kolvar/pipeline/tests/data/tiny:
// a few frames per symbol), so that it runs in seconds under the
// sanitizers; the bundled voice is the full soak's.

#include "tools/soak/synthesis_soak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

const std::string kVoice = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice";

TEST(SynthesisSoak, HundredsOfStreamsStayFlatAndGiveTheFirstRunsSamples) {
  // The tiny model keeps the prenet's dropout during synthesis, which
  // makes every run differ: a copy without it.
  namespace fs = std::filesystem;
  fs::copy(std::string(SONARO_SOURCE_DIR) + "/kolvar/pipeline/tests/data/tiny", "tiny", fs::copy_options::recursive);
  nlohmann::json acoustic = nlohmann::json::parse(std::ifstream("tiny/acoustic/config.json"));
  acoustic["prenet_force_dropout"] = false;
  std::ofstream("tiny/acoustic/config.json") << acoustic.dump(1);
  soak::SynthesisSoakConfig config;
  config.model_directory = "tiny";
  // Ten texts, prime to the seven endings; one with a pause.
  config.texts = {"a", "ab", "ba", "abab", "a<|sil_100|>b", "bba", "aba", "b", "abb", "baab"};
  config.streams = 280;
  config.checkpoint_every = 70;
  config.warm_up = 70;
  config.parallel = 4;
  soak::SoakReport report;
  std::ostringstream log;
  soak::run_synthesis_soak(config, report, log);
  std::cout << log.str();
  std::ostringstream verdict;
  EXPECT_TRUE(report.print_verdict(config.warm_up, soak::build_flatness_limits(), verdict)) << verdict.str();
  std::cout << verdict.str();
  EXPECT_EQ(report.units(), config.texts.size() + 2 * config.streams);
  // Four of the seven endings synthesise whole streams to compare.
  EXPECT_EQ(report.checked(), 2 * config.streams * 4 / 7);
}

TEST(SynthesisSoak, TheBundledVoicesPhrasesAreRead) {
  const std::vector<std::string> texts = soak::read_phrase_texts(kVoice + "/test/phrases.tsv");
  ASSERT_EQ(texts.size(), 30u);
  EXPECT_EQ(texts.front(), "семьсот тридцать семь");
}

TEST(SynthesisSoak, PhraseTableTextsAndItsDefects) {
  std::ofstream("good.tsv") << "id\ttext\tsamples\nte1\tсто два\t10\n\nte2\tтри\t20\n";
  EXPECT_EQ(soak::read_phrase_texts("good.tsv"), (std::vector<std::string>{"сто два", "три"}));
  std::ofstream("no_text.tsv") << "id\tphrase\nte1\tсто\n";
  std::ofstream("short_row.tsv") << "id\ttext\nte1\n";
  const std::pair<const char*, const char*> cases[] = {
      {"no_text.tsv", "no_text.tsv: no column named \"text\""},
      {"short_row.tsv", "short_row.tsv: a row without a text: te1"},
      {"absent.tsv", "cannot open absent.tsv"},
  };
  for (const auto& [path, message] : cases) {
    try {
      soak::read_phrase_texts(path);
      ADD_FAILURE() << path << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
