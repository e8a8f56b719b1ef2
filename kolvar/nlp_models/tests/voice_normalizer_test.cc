// The bundled voice's normaliser (models/numbers-ru-voice/normalizer, made by
// tools/tts_model/number_grammars.py), built by the factory as the voice's
// pipeline builds it.

#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/text_processor_factory.h"

namespace tts::nlp {
namespace {

const std::string kVoice = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice";
// The recognition side's readings of 0..999 (tools/text/make_num2words_ru.py,
// checked there against a second implementation), upper case.
const std::string kReadings = std::string(SONARO_SOURCE_DIR) + "/sonaro/text/tests/data/num2words_ru_cardinals.tsv";

std::map<int, std::string> readings_up_to_999() {
  std::map<int, std::string> readings;
  std::ifstream in(kReadings);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const long number = std::stol(line.substr(0, tab));
    if (number <= 999) readings[static_cast<int>(number)] = to_lower(line.substr(tab + 1));
  }
  return readings;
}

class VoiceNormalizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      processor_ = create_text_processor(io::DirectoryModelReader(kVoice), "normalizer");
    } catch (const std::exception& e) {
      load_error_ = e.what();
    }
  }
  static void TearDownTestSuite() { processor_.reset(); }

  // Each test checks that the normaliser wrote no diagnostic.
  void SetUp() override {
    ASSERT_NE(processor_, nullptr) << kVoice << ": " << load_error_;
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (processor_) {
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
  }

  static std::string process(const std::string& text) { return processor_->process(text); }

  static std::shared_ptr<const BaseTextProcessor> processor_;
  static std::string load_error_;
};

std::shared_ptr<const BaseTextProcessor> VoiceNormalizerTest::processor_;
std::string VoiceNormalizerTest::load_error_;

TEST_F(VoiceNormalizerTest, ReadsEveryCardinalAsTheRecognitionSideDoes) {
  const std::map<int, std::string> readings = readings_up_to_999();
  ASSERT_EQ(readings.size(), 1000u) << kReadings;
  for (const auto& [number, words] : readings) EXPECT_EQ(process(std::to_string(number)), words);
  // In threes, each with its own reading, then a full stop: "0 1 2." to "999 0 1.".
  for (int first = 0; first < 1000; first += 3) {
    std::string text, spoken;
    for (int number = first; number < first + 3; ++number) {
      const int n = number % 1000;
      text += (number > first ? " " : "") + std::to_string(n);
      spoken += (number > first ? " " : "") + readings.at(n);
    }
    EXPECT_EQ(process(text + "."), spoken + ".");
  }
}

// Worked examples; the readings are ordinary Russian, written by hand.
TEST_F(VoiceNormalizerTest, VerbalisedForms) {
  struct Case { std::string text, spoken; };
  const Case cases[] = {
      {"123 496", "сто двадцать три четыреста девяносто шесть"},
      {"123 496.", "сто двадцать три четыреста девяносто шесть."},
      {"5 .", "пять."},
      {"5. 6", "пять. шесть"},
      // Words already written out pass through; capitals are read as lower case.
      {"Сто Двадцать ТРИ.", "сто двадцать три."},
      {"сто 5 ДЕВЯТЬСОТ 11", "сто пять девятьсот одиннадцать"},
      {"ЁЖ Ёж ЭЮЯ Hello", "ёж ёж эюя hello"},
      // Beyond 999, or with leading zeros: groups of three from the right,
      // each group's leading zeros one by one.
      {"1000", "один ноль ноль ноль"},
      {"1050", "один ноль пятьдесят"},
      {"98765", "девяносто восемь семьсот шестьдесят пять"},
      {"1234567", "один двести тридцать четыре пятьсот шестьдесят семь"},
      {"100000.", "сто ноль ноль ноль."},
      {"007", "ноль ноль семь"},
      {"020 00", "ноль двадцать ноль ноль"},
      // Anything else passes through as it is.
      {"12-15 5, №5 1.5 -3 5..", "12-15 5, №5 1.5 -3 5.."},
      {"\"5\" (7) 8%", "\"5\" (7) 8%"},
      {".", "."},
      // White space around and between the tokens.
      {" 5  6 ", "пять шесть"},
      {"\t5\n6\r\n", "пять шесть"},
      {" ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(process(c.text), c.spoken) << c.text;
}

// Whatever the sentence, the normaliser says something for it: no text is
// refused, no digit string survives as digits and no capital is left.
TEST_F(VoiceNormalizerTest, EveryTextComesThrough) {
  const std::vector<std::string> pieces = {"0", "7", "42", "999", "1000", "00", "5.", ".", ",", "-", "№", "%",
                                           "(", "\"", "|", "\t", "Ё", "Я", "я", "А", "Z", "q", "{", "}", ":",
                                           "\xE2\x80\x9C", "\xC2\xAB", " ", " "};
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> length(1, 12);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      // Now and then a byte of no character at all.
      text += random() % 8 == 0 ? std::string(1, static_cast<char>(byte(random))) : pieces[piece(random)];
    }
    std::string spoken;
    ASSERT_NO_THROW(spoken = process(text)) << text;
    std::istringstream words(spoken);
    for (std::string word; words >> word;) {
      if (word.back() == '.') word.pop_back();
      EXPECT_TRUE(word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
          << "\"" << text << "\" gave \"" << spoken << "\"";
    }
    for (const char* capital : {"Ё", "Я", "А", "Z"}) {
      EXPECT_EQ(spoken.find(capital), std::string::npos) << "\"" << text << "\" gave \"" << spoken << "\"";
    }
  }
}

}  // namespace
}  // namespace tts::nlp
