// Configuration read from zarc archives written by the zarc tool
// (tools/zarc, run from the build tree).

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/json_config.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/tests/heap_probe.h"
#include "zarc_test_support.h"

namespace sonaro {
namespace {

using lines_t = std::vector<std::pair<int, std::string>>;
using sonaro::testing::captured_log_t;
using sonaro::testing::run_zarc;
using sonaro::testing::write_file;

// Line ends are mixed, CRLF and LF, so loading this also covers a CR between tokens.
const char* const model_config =
    "{\r\n  \"version\": \"v.1.0.0\",\r\n  \"processors\": {\"dnet\": {\"nthread\": 2}}\n}\n";

// The text starts as a marker, so a lookup that writes nothing shows as "<absent>" and not as an
// empty value.
std::string value(const config_base_t& config, const std::string& path) {
  std::string text = "<absent>";
  config.get_value(path, text);
  return text;
}

// Each test works in a directory named after itself, relative to the working directory. Several
// tests pack a "model.zarc", and this keeps them from overwriting one another when they run at the
// same time.
class JsonConfigArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
    std::filesystem::create_directories(dir_);
  }
  // Packs {member name, contents} pairs into `archive` under the test's directory.
  std::string pack(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::string> args = {"pack", dir_ + archive};
    for (const auto& [name, bytes] : members) {
      // args starts with two entries and grows by one per member, so the sources are numbered _2,
      // _3 and so on. The member name is not used for the file because it may hold a slash, as
      // "nets/x.txt" does.
      const std::string source = dir_ + "src_" + archive + "_" + std::to_string(args.size());
      write_file(source, bytes);
      args.push_back(name + "=" + source);
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed pack is
    // recorded and the test goes on with the path.
    EXPECT_EQ(run_zarc(args), 0) << archive;
    return dir_ + archive;
  }
  std::string dir_;
};

TEST_F(JsonConfigArchive, LoadsTheConfigurationFromAnEncryptedArchive) {
  const std::string archive = pack("model.zarc", {{"config.json", model_config}});
  // The member cannot be read without the archive password.
  zip_t* zip = zip_open(archive.c_str(), 0, nullptr);
  // The archive itself opens without a password; a null handle must stop the test here, before it
  // reaches zip_fopen.
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip_fopen(zip, "config.json", 0), nullptr);
  zip_close(zip);

  json_config_t config;
  captured_log_t log;
  EXPECT_TRUE(config.load(archive, "config.json"));
  EXPECT_EQ(config.get_version("version", {}), (model_version_t{1, 0, 0}));
  EXPECT_EQ(config.get_int("processors/dnet/nthread", 0), 2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(JsonConfigArchive, ReadFileDropsLineFeedsOnly) {
  const std::string archive = pack("text.zarc", {{"lines.txt", "a\nb\r\nc\n"}, {"nets/x.txt", "x"}});
  json_config_t config;
  // The three LFs of "a\nb\r\nc\n" go and the CR stays, so lines are joined without a separator.
  EXPECT_EQ(config.read_file(archive, "lines.txt"), "ab\rc");
  EXPECT_EQ(config.read_file(archive, "nets/x.txt"), "x");
  // Members are matched by their full name: "nets/x.txt" is not found as "x.txt", and a missing
  // member reads as an empty string.
  EXPECT_EQ(config.read_file(archive, "x.txt"), "");
}

TEST_F(JsonConfigArchive, MissingOrEmptyConfiguration) {
  const std::string archive = pack("partial.zarc", {{"other.json", "{}"}, {"empty.json", ""}});
  json_config_t config;
  // The running arguments give the tree some content before the failing loads, so the last check
  // can show that neither load touched it.
  const char* argv[] = {"tool", "-model", "m"};
  ASSERT_TRUE(config.parse_args(3, argv));
  captured_log_t log;
  EXPECT_FALSE(config.load(archive, "config.json"));
  EXPECT_FALSE(config.load(archive, "empty.json"));
  // Both loads return false, so only the log text tells a missing member from an empty one.
  const lines_t expected = {
      {LOG_ERROR, "Model config: the archive '" + archive + "' holds no member 'config.json'"},
      {LOG_ERROR, "Model config: the archive '" + archive + "' holds 'empty.json', which is empty"}};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(value(config, "args/model"), "m");  // tree unchanged
}

// A configuration is read whole, so its member has a limit (4 MiB): blanks
// that deflate to a few kilobytes must not cost memory of their size. The
// member is refused by name before it is read.
TEST_F(JsonConfigArchive, ConfigurationAboveItsLimitIsRefusedByName) {
  // The blanks bring the text to exactly 4 << 20 = 4194304 bytes, and since they follow the
  // closing brace the document stays valid. The other two members are one and two bytes longer.
  const std::string at_limit = std::string(model_config) + std::string((4 << 20) - std::strlen(model_config), ' ');
  const std::string archive =
      pack("big.zarc", {{"config.json", at_limit + " "}, {"fits.json", at_limit}, {"nested/c.json", at_limit + "\n\n"}});
  // The packed file is far below the limit, so a refusal can only come from the unpacked size of
  // the member.
  EXPECT_LT(std::filesystem::file_size(archive), 100000u);
  json_config_t config;
  for (const char* member : {"config.json", "nested/c.json"}) {
    captured_log_t log;
    EXPECT_FALSE(config.load(archive, member)) << member;
    ASSERT_FALSE(log.lines().empty()) << member;
    // The first letter picks the expected size: "config.json" is one byte over, 4194305, and
    // "nested/c.json" two, 4194306. Only the first log line is compared, so load() may add others
    // after it.
    EXPECT_EQ(log.lines().front(),
              (std::pair<int, std::string>{1, "Model file '" + std::string(member) + "' has " +
                                                  std::to_string(at_limit.size() + (member[0] == 'c' ? 1 : 2)) +
                                                  " bytes, more than the 4194304 bytes allowed"}))
        << member;
  }
  // The limit is inclusive: a member of exactly 4194304 bytes loads.
  ASSERT_TRUE(config.load(archive, "fits.json"));
  EXPECT_EQ(value(config, "version"), "v.1.0.0");
}

// Appends whole units, so the text may run past `bytes` by less than one unit: for 1048576 and the
// 6 characters of "a":0, it stops at 1048578. The unit must not be empty, or the loop would not
// end.
std::string repeated(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

// Each shape of document, 1 MiB of it, holds at most the stated multiple of
// its bytes while it is read and loaded: the densest trees once took 180 to
// 280 times their bytes.
TEST_F(JsonConfigArchive, ConfigurationCostsAStatedMultipleOfItsBytes) {
  constexpr size_t kBytes = size_t{1} << 20;
  // Repeated units end in a comma, so each list is closed by one last element to stay valid JSON.
  // members.json repeats one key and so covers duplicates as well; deep.json is only 2007 bytes
  // and is there for its 1000 nested arrays.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"digits.json", "[" + repeated("0,", kBytes) + "0]"},
      {"nested.json", "[" + repeated("[[[0]]],", kBytes) + "0]"},
      {"empty.json", "[" + repeated("[],", kBytes) + "0]"},
      {"members.json", "{" + repeated("\"a\":0,", kBytes) + "\"b\":1}"},
      {"objects.json", "[" + repeated("{\"a\":0},", kBytes) + "0]"},
      {"deep.json", "{\"a\":" + repeated("[", 1000) + "1" + repeated("]", 1000) + "}"},
      {"string.json", "{\"a\":\"" + std::string(kBytes, 'x') + "\"}"},
  };
  const std::string archive = pack("shapes.zarc", shapes);
  for (const auto& [member, text] : shapes) {
    json_config_t config;
    // The peak starts after the archive is packed and the configuration constructed, so what is
    // already held, the source texts included, does not count towards the cost of load().
    sonaro::testing::heap_probe::start_peak();
    ASSERT_TRUE(config.load(archive, member)) << member;
    // Taken right after the load, before the comparison below builds its message on the heap.
    const auto peak = sonaro::testing::heap_probe::peak_bytes();
    EXPECT_LE(peak, kJsonHeapPerByte * static_cast<int64_t>(text.size())) << member << ": " << peak << " bytes";
  }
}

// Loading from a file that is there but no archive says only that; a
// missing one only that it does not exist.
TEST_F(JsonConfigArchive, NotAnArchive) {
  write_file(dir_ + "plain.txt", "{\"a\": 1}");
  // A directory, a file of another kind and a path that does not exist must each give their own
  // reason.
  const std::pair<std::string, std::string> cases[] = {
      {dir_, "Error:zarc file '" + dir_ + "' cannot be opened (Operation not supported)"},
      {dir_ + "plain.txt",
       "Error:zarc file '" + dir_ + "plain.txt' is not a zip archive, or is cut short (Not a zip archive)"},
      {dir_ + "absent.zarc", "Error:zarc file '" + dir_ + "absent.zarc' does not exist"}};
  for (const auto& [path, last_line] : cases) {
    json_config_t config;
    captured_log_t log;
    EXPECT_EQ(config.read_file(path, "config.json"), "") << path;
    EXPECT_FALSE(config.load(path, "config.json")) << path;
    // back() on an empty list is undefined behaviour, so an empty log has to end the test first.
    ASSERT_FALSE(log.lines().empty()) << path;
    EXPECT_EQ(log.lines().back(), (std::pair<int, std::string>{LOG_ERROR, last_line}));
    // read_file and load: one line each.
    EXPECT_EQ(log.lines().size(), 2u) << path;
  }
}

TEST_F(JsonConfigArchive, RunningArgumentsSurviveAReload) {
  const std::string archive = pack("model.zarc", {{"config.json", model_config}});
  json_config_t config;
  const char* argv[] = {"tool", "-model", "model.zarc", "-nthread", "4"};
  ASSERT_TRUE(config.parse_args(5, argv));
  ASSERT_TRUE(config.load(archive, "config.json"));
  // The second load replaces a tree that already carries the arguments over from the first, so
  // they must survive more than one replacement.
  ASSERT_TRUE(config.load(archive, "config.json"));
  EXPECT_EQ(value(config, "args/model"), "model.zarc");
  EXPECT_EQ(config.get_int("processors/dnet/nthread", 0), 2);
  // The same path gives 2 from the configuration and 4 here, because the "nthread" entry of the
  // map passed in wins over the stored value.
  EXPECT_EQ(config.get_arg_int("processors/dnet/nthread", {{"nthread", "4"}}, 0), 4);
}

TEST_F(JsonConfigArchive, ComponentConfigurationIsGraftedUnderItsName) {
  const std::string base = pack("model.zarc", {{"config.json", model_config}});
  const std::string component = pack("lm.zarc", {{"config.json", "{\"type\": \"lm\",\n \"order\": 3}"}});
  json_config_t config;
  ASSERT_TRUE(config.load(base, "config.json"));
  // A second load() would replace the base tree, so the component is read as text and grafted in.
  // read_file joins its two lines, which is harmless because the LF stands between tokens.
  config.set_node("components/big_lm", config.read_file(component, "config.json"));
  EXPECT_EQ(value(config, "components/big_lm/type"), "lm");
  EXPECT_EQ(config.get_int("components/big_lm/order", 0), 3);
  EXPECT_EQ(value(config, "version"), "v.1.0.0");
}

}  // namespace
}  // namespace sonaro
