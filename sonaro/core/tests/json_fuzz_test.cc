// Mutated documents must end in bounded time without memory errors (this
// test is meant to run under AddressSanitizer). Whatever parses must also
// survive being written and read again.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "sonaro/core/json_node.h"
#include "sonaro/core/log.h"

namespace sonaro {
namespace {

const char* const seed_document = R"({
  "version": "v.1.0.0",
  "pipelines": {"pipeline": {"type": "am_pipeline", "mode": "STREAM", "list": [1, -2.5, true, null, "s\\\"q"]}},
  "processors": {"dnet": {"nthread": 2, "path": "C:\\", "esc": "\u00e9\uD83D\uDE00", 'single': 'x'}},
  "args": {"beam": 12.5, "empty": {}, "nested": [[[]], [{}], {"a": [1, 2]}]}
})";

// Mutations put tabs in, and each tab warning would reach the console.
struct quiet_log_t : internal_log_handler_t {
  void log(int, std::string) override {}
};

class JsonFuzz : public ::testing::Test {
 protected:
  void SetUp() override { log_t::instance().set_handler(std::make_shared<quiet_log_t>()); }
  void TearDown() override { log_t::instance().set_handler(nullptr); }
};

std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string alphabet = "{}[]:,\"'\\ \n\r\t-.0123456789tfnulr@e";
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = pick(text.size());
    switch (pick(5)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
      case 2: text[at] = alphabet[pick(alphabet.size())]; break;
      case 3: text.resize(at); break;
      default: text.insert(at, text.substr(pick(text.size()), pick(40))); break;
    }
  }
  return text;
}

TEST_F(JsonFuzz, MutatedDocumentsTerminateCleanly) {
  const uint32_t seed = 4242;
  std::mt19937 rng(seed);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = mutate(seed_document, rng);
    const json_node_t root = json_node_t::parse(text);
    if (root.type() == json_node_t::NONE) continue;
    ++parsed;
    const std::string written = root.to_text("");
    const json_node_t again = json_node_t::parse(written);
    // Reading back may differ for broken strings, but it must not crash.
    (void)again.find("beam").as_string();
    for (int m = 0; m < root.size(); ++m) (void)root.at(m).as_string();
  }
  // Most single edits keep the document readable; all of them refused would
  // mean the reader rejects too much.
  EXPECT_GT(parsed, 1000) << "seed " << seed;
}

TEST_F(JsonFuzz, RandomBytesTerminateCleanly) {
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::string text(std::uniform_int_distribution<int>(0, 64)(rng), ' ');
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    const json_node_t root = json_node_t::parse(text);
    (void)root.to_text("");
  }
}

}  // namespace
}  // namespace sonaro
