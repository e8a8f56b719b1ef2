// The zarc command-line tool, checked through its own list and cat commands
// and through the archive layer that reads what it packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sonaro/core/archive_password.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/core/zarc_map.h"

namespace sonaro {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::run_zarc;
using testing::write_file;

// Each test gets a folder of its own under the current directory, tool_ plus the test's name, so
// files of the same name in two tests, such as cat.out, do not collide.
class ZarcToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::current_path() / ("tool_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(base_);
  }
  std::string at(const std::string& name) const { return (base_ / name).string(); }
  // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function returning a
  // string cannot do.
  std::string list(const std::string& archive) {
    EXPECT_EQ(run_zarc({"list", archive}, at("list.out")), 0);
    return read_whole_file(at("list.out"));
  }
  fs::path base_;
};

TEST_F(ZarcToolTest, PacksATreeWithFoldersAndRelativeNames) {
  write_file(at("model/config.json"), "{}");
  write_file(at("model/nets/am.numpy"), "am");
  write_file(at("model/nets/deep/x.bin"), "x");
  fs::create_directories(at("model/empty"));
  ASSERT_EQ(run_zarc({"pack", at("m.zarc"), at("model")}), 0);
  // Names are relative to the packed folder, a folder ends in a slash and comes before its
  // contents, and empty/ is listed although no file would imply it. The comparison fixes the order
  // as well.
  EXPECT_EQ(list(at("m.zarc")), "config.json\nempty/\nnets/\nnets/am.numpy\nnets/deep/\nnets/deep/x.bin\n");
  ASSERT_EQ(run_zarc({"cat", at("m.zarc"), "nets/deep/x.bin"}, at("cat.out")), 0);
  EXPECT_EQ(read_whole_file(at("cat.out")), "x");
}

TEST_F(ZarcToolTest, PacksFilesByBaseNameOrChosenName) {
  write_file(at("a/one.txt"), "1");
  write_file(at("b/two.txt"), "2");
  // A bare path is stored under its last component, a/one.txt as one.txt, while name=path stores
  // the file under the given name. The listing follows the order of the arguments, not the
  // alphabet.
  ASSERT_EQ(run_zarc({"pack", at("f.zarc"), at("a/one.txt"), "nets/second.bin=" + at("b/two.txt")}), 0);
  EXPECT_EQ(list(at("f.zarc")), "one.txt\nnets/second.bin\n");
  zarc_map_t map;
  // The map opens archives with archive_password(), so this also checks that what the tool packs
  // without --password can be read by the engine's own layer.
  EXPECT_EQ(map.open_file(at("f.zarc"), "one.txt", member_kind_t::network)->read_line('\n'), "1");
  EXPECT_EQ(map.open_file(at("f.zarc"), "nets/second.bin", member_kind_t::network)->read_line('\n'), "2");
}

TEST_F(ZarcToolTest, CatCopiesEveryByte) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
  write_file(at("blob.bin"), bytes);
  ASSERT_EQ(run_zarc({"pack", at("b.zarc"), at("blob.bin")}), 0);
  ASSERT_EQ(run_zarc({"cat", at("b.zarc"), "blob.bin"}, at("cat.out")), 0);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on a
  // mismatch.
  EXPECT_TRUE(read_whole_file(at("cat.out")) == bytes);
}

// Every member, folders included, needs the password: without it none opens.
TEST_F(ZarcToolTest, EveryMemberIsEncrypted) {
  write_file(at("model/nets/am.numpy"), "am");
  ASSERT_EQ(run_zarc({"--password", "p1", "pack", at("e.zarc"), at("model")}), 0);
  for (const std::string member : {"nets/", "nets/am.numpy"}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(run_zarc({"cat", at("e.zarc"), member}), 1);
    EXPECT_EQ(run_zarc({"--password", "p1", "cat", at("e.zarc"), member}), 0);
    zarc_map_t map;
    // A wrong password is the one failure of a listed member that open_file does not throw for:
    // refuse_member lets ZIP_ER_WRONGPASSWD pass, and the stream comes back without a file behind
    // it.
    EXPECT_FALSE(map.open_file(at("e.zarc"), member, member_kind_t::network)->is_open());
  }
}

TEST_F(ZarcToolTest, HelpExplainsThePassword) {
  for (const std::string help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(run_zarc({help}, at("help.txt"), at("err.txt")), 0);
    const std::string text = read_whole_file(at("help.txt"));
    // With a start position of 0, rfind can match only at the very beginning, so this tests a
    // prefix.
    EXPECT_EQ(text.rfind("usage: zarc", 0), 0u) << text;
    EXPECT_NE(text.find("the password the recognition engine opens model archives with"), std::string::npos) << text;
    EXPECT_NE(text.find("the engine refuses it"), std::string::npos) << text;
    // Help that was asked for goes to standard output and leaves the error stream empty.
    EXPECT_EQ(read_whole_file(at("err.txt")), "");
  }
}

TEST_F(ZarcToolTest, FailuresExitNonZeroWithAMessage) {
  write_file(at("ok.txt"), "ok");
  write_file(at("other/ok.txt"), "again");
  write_file(at("plain.txt"), "not a zip");
  // Has to exist before the table runs: the list, cat and repack cases work on it, and the last
  // check compares its contents.
  ASSERT_EQ(run_zarc({"pack", at("good.zarc"), at("ok.txt")}), 0);
  fs::create_directories(at("empty_dir"));
  struct case_t {
    std::vector<std::string> args;
    // 2 when the command line is incomplete or names an unknown command, 1 when a well-formed
    // command cannot be carried out.
    int status;
    std::string message;
  };
  // The two ok.txt paths lie in different folders but share a base name, so the second collides
  // with the first inside the archive. OK.txt must not find ok.txt, as member names are
  // case-sensitive.
  const std::vector<case_t> cases = {
      {{}, 2, "no command given"},
      {{"unpack", at("good.zarc")}, 2, "unknown command 'unpack'"},
      {{"pack", at("x.zarc")}, 2, "pack needs"},
      // A missing file in the words the other tools use.
      {{"pack", at("x.zarc"), at("missing.txt")}, 1, "'" + at("missing.txt") + "' does not exist"},
      {{"pack", at("x.zarc"), "m=" + at("missing.txt")}, 1, "'" + at("missing.txt") + "' does not exist"},
      {{"pack", at("x.zarc"), at("empty_dir")}, 1, "nothing to pack"},
      {{"pack", at("x.zarc"), "=" + at("ok.txt")}, 1, "empty member name"},
      {{"pack", at("good.zarc"), at("ok.txt"), at("other/ok.txt")}, 1, "cannot add member 'ok.txt'"},
      {{"list", at("plain.txt")}, 1, "cannot open archive"},
      {{"list", at("missing.zarc")}, 1, "the archive '" + at("missing.zarc") + "' does not exist"},
      {{"cat", at("good.zarc"), "OK.txt"}, 1, "no member 'OK.txt'"},
      {{"--password", "wrong", "cat", at("good.zarc"), "ok.txt"}, 1, "cannot open member 'ok.txt'"},
      {{"cat", at("good.zarc")}, 2, "cat needs"},
      {{"--password"}, 2, "--password needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run_zarc(c.args, "", at("err.txt")), c.status);
    const std::string err = read_whole_file(at("err.txt"));
    // The prefix is checked apart from the message, which may stand anywhere after it.
    EXPECT_EQ(err.rfind("zarc: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Several failing pack cases name x.zarc as their target, and none of them may leave a file
  // there.
  EXPECT_FALSE(fs::exists(at("x.zarc")));
  // The failed repack left the earlier archive as it was.
  EXPECT_EQ(list(at("good.zarc")), "ok.txt\n");
}

}  // namespace
}  // namespace sonaro
