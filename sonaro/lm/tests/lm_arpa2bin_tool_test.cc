// The arpa2bin tool: each format gives the reference bytes of
// tools/lm/make_lm_fixtures.py; bad calls fail with their exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using lm_test::data_path;
using lm_test::read_bytes;

int run_tool(const std::vector<std::string>& args) {
  std::string command = std::string(SONARO_BINARY_DIR) + "/tools/arpa2bin/arpa2bin";
  for (const auto& a : args) command += " '" + a + "'";
  command += " >tool.out 2>tool.err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Arpa2bin, EveryFormatGivesTheReferenceFile) {
  struct case_t {
    std::vector<std::string> args;
    std::string out, reference;
  };
  const std::string in = data_path("lm_tabs.arpa");
  const case_t cases[] = {
      {{in, "a.bin", "--format", "lm"}, "a.bin", "lm_tabs.f32.lm.bin"},
      {{in, "b.bin", "--format=lm16"}, "b.bin", "lm_tabs.f16.lm.bin"},
      {{in, "c.bin", "--format", "arpa"}, "c.bin", "lm_tabs.arpa.bin"},
      {{in, "d.arpa.bin"}, "d.arpa.bin", "lm_tabs.arpa.bin"},
      {{in, "e.lm.bin"}, "e.lm.bin", "lm_tabs.f32.lm.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    ASSERT_EQ(run_tool(c.args), 0) << read_bytes("tool.err");
    EXPECT_EQ(read_bytes(c.out), read_bytes(data_path(c.reference)));
  }
}

// An output that cannot be written whole, on a full device or a disk that
// fills (the file size limit stands in): the run fails with the file and the
// reason, and an older file of the name stays as it was, alone.
TEST(Arpa2bin, AnOutputThatCannotBeWrittenWholeLeavesTheOlderFile) {
  const struct {
    const char* limit;
    std::string out, reason;
  } cases[] = {
      {"", "/dev/full", "No space left on device"},
      {"prlimit --fsize=1000 --", "out/a.lm.bin", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::filesystem::remove_all("out");
    std::filesystem::create_directory("out");
    lm_test::write_bytes("out/a.lm.bin", "older");
    // Standard error through a pipe, which the limit does not cut short.
    const std::string command = std::string("bash -c 'trap \"\" XFSZ; ") + c.limit + " " + SONARO_BINARY_DIR +
                                "/tools/arpa2bin/arpa2bin " + data_path("lm_tabs.arpa") + " " + c.out +
                                " --format lm 2> >(cat >tool.err); status=$?; wait $!; exit $status'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(read_bytes("tool.err").find("LM: can't write binary file " + c.out + ": " + c.reason), std::string::npos)
        << read_bytes("tool.err");
    EXPECT_EQ(read_bytes("out/a.lm.bin"), "older");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator("out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.lm.bin"});
  }
}

// The fixed records zero-fill unused positions: "<unk>" there cannot be
// told from no word, which the tool says instead of converting silently.
TEST(Arpa2bin, UnkInAHistoryIsReportedForTheFixedFormat) {
  lm_test::write_bytes("unk.arpa",
                       "\\data\\\nngram 1=4\nngram 2=2\nngram 3=1\n\n\\1-grams:\n-1 <unk>\n-99 <s>\n-1 </s>\n-1 a\n\n"
                       "\\2-grams:\n-0.1 <unk> a\n-0.2 <s> a\n\n\\3-grams:\n-0.3 a <unk> a\n\n\\end\\\n");
  ASSERT_EQ(run_tool({"unk.arpa", "u.arpa.bin"}), 0) << read_bytes("tool.err");
  EXPECT_NE(read_bytes("tool.err").find("warning: 2 n-grams have \"<unk>\" before their last word"), std::string::npos)
      << read_bytes("tool.err");
  ASSERT_EQ(run_tool({"unk.arpa", "u.lm.bin"}), 0) << read_bytes("tool.err");
  EXPECT_EQ(read_bytes("tool.err").find("warning"), std::string::npos);
}

// The engine gives "<unk>", "<s>" and "</s>" the ids 0, 1 and 2, taken
// from their places among the 1-grams: a file that begins otherwise is
// refused with the order it needs.
TEST(Arpa2bin, SpecialWordsOutOfOrderAreNamed) {
  // Text above "\data\" is no part of the model, even where it shows one.
  const std::string described = "A model of this form:\n\\1-grams:\n-1 wd_1\n-1 <UNK>\n-1 </s>\n\n";
  const struct {
    std::string preamble;
    const char* header;
    const char* unigrams;
    const char* listed;
  } cases[] = {
      {"", "\\1-grams:", "-99 <s>\n-1 <unk>\n-1 </s>\n-1 a\n", "begins with <s>, <unk>, </s>"},
      {"", "\\1-grams:", "-1 a\n-1 <unk>\n-99 <s>\n-1 </s>\n", "begins with a, <unk>, <s>"},
      {"", "\\1-grams:", "-1 a\n-1 b\n-1 c\n-1 d\n", "begins with a, b, c"},
      {described, "\\1-grams:", "-99 <s>\n-1 <unk>\n-1 </s>\n-1 a\n", "begins with <s>, <unk>, </s>"},
      {described, "\\1-grams: \t", "-1 a\n-1 <unk>\n-99 <s>\n-1 </s>\n", "begins with a, <unk>, <s>"},
  };
  for (const auto& c : cases) {
    lm_test::write_bytes("order.arpa", c.preamble + "\\data\\\nngram 1=4\n\n" + c.header + "\n" + c.unigrams +
                                           "\n\\end\\\n");
    EXPECT_EQ(run_tool({"order.arpa", "o.lm.bin"}), 1) << c.unigrams;
    const std::string err = read_bytes("tool.err");
    EXPECT_NE(err.find("the 1-grams must begin with <unk>, <s>, </s> in this order; 'order.arpa' " +
                       std::string(c.listed)),
              std::string::npos)
        << err;
  }
}

// A number that does not convert is named with its file, line and text.
TEST(Arpa2bin, NumbersThatDoNotConvertAreNamedWithTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\\data\\\nngram x=4\n", "arpa2bin: LM: ARPA file bad.arpa line 2: order 'x' is no number: 'ngram x=4'\n"},
      {"\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <unk>\nxyz <s>\n",
       "arpa2bin: LM: ARPA file bad.arpa line 6: log-probability 'xyz' is no number: 'xyz <s>'\n"},
  };
  for (const auto& c : cases) {
    lm_test::write_bytes("bad.arpa", c.text);
    EXPECT_EQ(run_tool({"bad.arpa", "x.lm.bin"}), 1) << c.text;
    const std::string err = read_bytes("tool.err");
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

TEST(Arpa2bin, BadCalls) {
  const std::string in = data_path("lm_tabs.arpa");
  EXPECT_EQ(run_tool({}), 2);
  EXPECT_NE(read_bytes("tool.err").find("usage: arpa2bin"), std::string::npos);
  EXPECT_EQ(run_tool({in, "x.bin"}), 2);  // no format, none from the name
  EXPECT_EQ(run_tool({in, "x.bin", "--format", "lm8"}), 2);
  EXPECT_EQ(run_tool({in, "x.bin", "--format"}), 2);
  EXPECT_EQ(run_tool({in, "x.bin", "--bogus"}), 2);
  EXPECT_EQ(run_tool({"missing.arpa", "x.lm.bin"}), 1);
  EXPECT_EQ(run_tool({in, "no-such-dir/x.lm.bin"}), 1);
}

}  // namespace
}  // namespace sonaro
