// The factory's dispatch on "name".

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/chain_processor.h"
#include "kolvar/nlp/normalize_processor.h"
#include "kolvar/nlp_models/text_processor_factory.h"

namespace tts::nlp {
namespace {

// Runs each config through the factory and looks for the expected text inside the exception
// message, so one loop covers the factory's own refusals, the JSON errors and the failures of the
// loaders it reaches.
TEST(TextProcessorFactoryTest, DispatchOnName) {
  struct Case {
    std::string config;
    std::string expected;
  };
  // A case's position is part of its expectation: the eighth entry has index 7, so its loader must
  // complain about processor7. Inserting a case earlier shifts the numbers in the later messages.
  const Case cases[] = {
      {R"({"name": "normalizeprocessor"})", "Unknown processor"},
      {R"({"name": null})", "Unknown processor"},
      {R"({"type": "StressProcessor"})", "Unknown processor"},
      {R"(["StressProcessor"])", "Unknown processor"},
      {R"({"name": "Phonemizer"})", "Unknown processor"},
      {R"({"name": 3})", "type must be string, but is number"},
      {R"({"name": )", "parse error"},
      {R"({"name": "NormalizeProcessor"})", "processor7/tokenize_and_classify.fst does not exist"},
      // The built kinds reach their loaders, which read their own files.
      {R"({"name": "S2SProcessor"})", "processor8/config.json does not exist"},
      {R"({"name": "HomographProcessor"})", "processor9/tokenizer.json does not exist"},
      {R"({"name": "StressProcessor"})", "processor10/config.json does not exist"},
  };
  const io::DirectoryModelReader reader(".");
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "processor" + std::to_string(n++);
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the config is on disk before
    // the factory reads it.
    std::ofstream(dir + "/processor_config.json") << c.config;
    // Stays "ok" when nothing is thrown, which matches no expected text and fails the case.
    std::string got = "ok";
    try {
      create_text_processor(reader, dir);
    } catch (const std::exception& e) {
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
          EXPECT_STREQ(e.what(), "none/processor_config.json does not exist");
          // Rethrown so that EXPECT_THROW still sees the exception after its message was compared.
          throw;
        }
      },
      std::runtime_error);
}

class AppendX : public BaseTextProcessor {
 public:
  std::string process(const std::string& text) const override { return text + "x"; }
};

// The model in tests/data/normalizer comes from
// tools/kolvar/make_normalize_processor_fixture.py.
TEST(TextProcessorFactoryTest, BuildsTheNormalizer) {
  const io::DirectoryModelReader models(SONARO_TEST_DATA_DIR);
  const std::shared_ptr<BaseTextProcessor> first = create_text_processor(models, "normalizer");
  const std::shared_ptr<BaseTextProcessor> second = create_text_processor(models, "normalizer");
  ASSERT_NE(dynamic_cast<const NormalizeProcessor*>(first.get()), nullptr);
  // Two calls for one directory must give separate objects, not a shared cached one.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->process("x 2 x"), "x two x");
  ChainProcessor chain;
  chain.add(first);
  chain.add(std::make_shared<AppendX>());
  // Order shows in the result: the normaliser turns "2" into "two", then AppendX adds its "x".
  EXPECT_EQ(chain.process("2"), "twox");
}

}  // namespace
}  // namespace tts::nlp
