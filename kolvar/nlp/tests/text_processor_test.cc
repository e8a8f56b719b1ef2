// The processor chain's order and its failure handling.

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/chain_processor.h"

namespace tts::nlp {
namespace {

// Appending and doubling do not commute, so a chain of this stage and Double shows in its output
// which one ran first.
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

// A chain without stages returns its input. Forward turns "a" into "ax" and then "axax"; reverse
// turns it into "aa" and then "aax".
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
  // A null stage is refused when it is added, not when the chain runs.
  EXPECT_THROW(forward.add(nullptr), std::invalid_argument);
}

TEST(ChainProcessorTest, FailureEndsTheChain) {
  // The counter is mutable because process is const; the comma expression counts the call and then
  // returns the text unchanged.
  struct Counting : BaseTextProcessor {
    mutable int calls = 0;
    std::string process(const std::string& text) const override { return ++calls, text; }
  };
  auto after = std::make_shared<Counting>();
  ChainProcessor chain;
  chain.add(std::make_shared<Append>());
  chain.add(std::make_shared<Fail>());
  chain.add(after);
  // The inner handler checks the message and rethrows, so that the macro can still check the
  // exception's type.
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

}  // namespace
}  // namespace tts::nlp
