/*
 * Checks three steps that turn settings text into values: splitting an option string into key and
 * value pairs, a network logging the pairs it is given, and mapping activation names to numeric
 * ids and back.
 */
#include "sonaro/nn/nn_dnet_options.h"

#include <gtest/gtest.h>

#include "sonaro/nn/nn_activation.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using options_t = std::map<std::string, std::string>;

// A piece is cut at each "=" and empty parts drop out; exactly two parts make key and value, any
// other count gives the first part the value "0", so "b=2=3" yields b = "0" while "a==b" yields a
// = "b".
TEST(DnetOptions, OptionText) {
  const struct {
    const char* text;
    options_t expected;
  } cases[] = {
      {"a=1;;b=2=3;c", {{"a", "1"}, {"b", "0"}, {"c", "0"}}},
      {"", {}},
      {";x=5;", {{"x", "5"}}},
      {"k=1;k=2", {{"k", "2"}}},
      {"==;a=b", {{"a", "b"}}},  // a piece of only "=" is skipped
      {"=v;a==b", {{"v", "0"}, {"a", "b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dnet_options(c.text), c.expected) << c.text;
}

TEST(DnetOptions, NetworkLogsEachPairInKeyOrderAndPassesThemOn) {
  for (int level : nn_test::runnable_levels()) {
    auto net = nn_test::network(level, {nn_test::layer_for(level, 4, {{"act", "relu"}})});
    nn_test::scoped_log_t log;
    // The text lists zeta first, so finding alpha on the first log line proves the order comes
    // from the sorted map.
    net->set_options("zeta=1;alpha=x;;");
    ASSERT_EQ(log.recorder->lines.size(), 2u);
    EXPECT_EQ(log.recorder->lines[0].second, "DNET: set 'alpha' = 'x'");
    EXPECT_EQ(log.recorder->lines[1].second, "DNET: set 'zeta' = '1'");
    EXPECT_EQ(log.recorder->lines[0].first, LOG_DEBUG);
    log.recorder->lines.clear();
    net->set_options("");
    EXPECT_TRUE(log.recorder->lines.empty());
  }
}

TEST(ActivationNames, UpperCasedThenComparedWhole) {
  const struct {
    const char* name;
    int id;
  } cases[] = {
      {"Relu", 5}, {"RELU", 5}, {"relu", 5}, {"softmax_log", 2}, {"log_softmax", 2}, {"LogSoftmax", 2},
      {"softmax", 3}, {"sigmoid", 1}, {"sigmoid5", 8}, {"tanh", 4}, {"silu", 6}, {"glu", 7},
      {"none", 0}, {"linear", 0}, {"", 0}, {"gelu", 0}, {"relu ", 0},
  };
  // Unknown names share id 0 with "none", and a trailing blank is enough to make "relu " unknown.
  for (const auto& c : cases) EXPECT_EQ(parse_activation(c.name), c.id) << c.name;
  EXPECT_EQ(activation_code_name(2), "SOFTMAX_LOG");
  EXPECT_EQ(activation_code_name(8), "SIGMOID5");
  EXPECT_EQ(activation_code_name(9), "");
}

}  // namespace
}  // namespace sonaro
