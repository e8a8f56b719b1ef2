// The processor chain's order and the factory's dispatch on "name".

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/chain_processor.h"
#include "kolvar/nlp/normalize_processor.h"
#include "kolvar/nlp/text_processor_factory.h"

namespace tts::nlp {
namespace {

class Append : public BaseTextProcessor {
 public:
  std::string process(const std::string& text) const override { return text + "x"; }
};

class Double : public BaseTextProcessor {
 public:
  std::string process(const std::string& text) const override { return text + text; }
};

class Fail : public BaseTextProcessor {
 public:
  std::string process(const std::string&) const override { throw TTSException("processor failed"); }
};

TEST(ChainProcessorTest, AppliesInOrder) {
  ChainProcessor empty;
  EXPECT_EQ(empty.process("ab"), "ab");
  ChainProcessor forward, reverse;
  forward.add(std::make_shared<Append>());
  forward.add(std::make_shared<Double>());
  reverse.add(std::make_shared<Double>());
  reverse.add(std::make_shared<Append>());
  EXPECT_EQ(forward.process("a"), "axax");
  EXPECT_EQ(reverse.process("a"), "aax");
  EXPECT_THROW(forward.add(nullptr), std::invalid_argument);
}

TEST(ChainProcessorTest, FailureEndsTheChain) {
  struct Counting : BaseTextProcessor {
    mutable int calls = 0;
    std::string process(const std::string& text) const override { return ++calls, text; }
  };
  auto after = std::make_shared<Counting>();
  ChainProcessor chain;
  chain.add(std::make_shared<Append>());
  chain.add(std::make_shared<Fail>());
  chain.add(after);
  EXPECT_THROW(
      {
        try {
          chain.process("a");
        } catch (const TTSException& e) {
          EXPECT_STREQ(e.what(), "processor failed");
          throw;
        }
      },
      TTSException);
  EXPECT_EQ(after->calls, 0);
}

TEST(TextProcessorFactoryTest, DispatchOnName) {
  struct Case { std::string config; std::string expected; };
  const Case cases[] = {
      {R"({"name": "normalizeprocessor"})", "Unknown processor"},
      {R"({"name": null})", "Unknown processor"},
      {R"({"type": "StressProcessor"})", "Unknown processor"},
      {R"(["StressProcessor"])", "Unknown processor"},
      {R"({"name": "Phonemizer"})", "Unknown processor"},
      {R"({"name": 3})", "type must be string, but is number"},
      {R"({"name": )", "parse error"},
      {R"({"name": "S2SProcessor"})", "Text processor \"S2SProcessor\" is not available in this build."},
      {R"({"name": "HomographProcessor"})", "Text processor \"HomographProcessor\" is not available in this build."},
      {R"({"name": "StressProcessor"})", "Text processor \"StressProcessor\" is not available in this build."},
  };
  const io::DirectoryModelReader reader(".");
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "processor" + std::to_string(n++);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/processor_config.json") << c.config;
    std::string got = "ok";
    try {
      create_text_processor(reader, dir);
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << "\ngave: " << got;
  }
  std::filesystem::create_directories("none");
  EXPECT_THROW(
      {
        try {
          create_text_processor(reader, "none");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Failed to open file: none/processor_config.json");
          throw;
        }
      },
      std::runtime_error);
}

// The model in tests/data/normalizer comes from
// tools/kolvar/make_normalize_processor_fixture.py.
TEST(TextProcessorFactoryTest, BuildsTheNormalizer) {
  const io::DirectoryModelReader models(SONARO_TEST_DATA_DIR);
  const std::shared_ptr<BaseTextProcessor> first = create_text_processor(models, "normalizer");
  const std::shared_ptr<BaseTextProcessor> second = create_text_processor(models, "normalizer");
  ASSERT_NE(dynamic_cast<const NormalizeProcessor*>(first.get()), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->process("x 2 x"), "x two x");
  ChainProcessor chain;
  chain.add(first);
  chain.add(std::make_shared<Append>());
  EXPECT_EQ(chain.process("2"), "twox");

  const io::DirectoryModelReader reader(".");
  std::filesystem::create_directories("no_grammars");
  std::ofstream("no_grammars/processor_config.json") << R"({"name": "NormalizeProcessor"})";
  EXPECT_THROW(
      {
        try {
          create_text_processor(reader, "no_grammars");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Failed to open file: no_grammars/tokenize_and_classify.fst");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace tts::nlp
