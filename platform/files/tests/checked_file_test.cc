/*
 * Exercises checked_file on real files and devices, comparing contents, failure text and often the
 * folder listing, where a leftover temporary file would show up. Failures are provoked with
 * /dev/full, missing or removed folders, a name taken before the commit and a file size limit in a
 * child process. The fixture gives each test an empty folder named after the process id, so a
 * listing holds only what the test made.
 */
#include "platform/files/checked_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using files::checked_file;

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// expected text.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Names starting with a dot are included, which is what exposes a ".part" file. The order is
// unspecified, so the comparisons here expect a single name.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class CheckedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::current_path() / ("checked_file_" + std::to_string(::getpid()));
    // Clears what a run that ended before TearDown() may have left under the same process id.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(CheckedFileTest, EveryModeWritesTheWholeFileUnderItsName) {
  // "head\n" is queued, the 300 KiB force a flush and are written directly, and "tail\n" waits in
  // the queue until commit(), so both routes and their order are covered.
  const std::string big(300 * 1024, 'x');  // more than one queue's worth
  for (const auto how : {checked_file::mode::replace, checked_file::mode::create_new, checked_file::mode::truncate,
                         checked_file::mode::append}) {
    SCOPED_TRACE(static_cast<int>(how));
    const fs::path path = folder_ / "out.bin";
    // create_new needs the name to be free, and append would otherwise add to the file of the
    // round before.
    fs::remove(path);
    checked_file file(path.string(), how);
    ASSERT_TRUE(file.write("head\n"));
    ASSERT_TRUE(file.write(big));
    ASSERT_TRUE(file.write("tail\n"));
    ASSERT_TRUE(file.commit()) << file.failure();
    EXPECT_EQ(read_all(path), "head\n" + big + "tail\n");
    EXPECT_EQ(listing(folder_), std::vector<std::string>{"out.bin"});
  }
}

TEST_F(CheckedFileTest, ReplacedFileAppearsOnlyAtCommit) {
  const fs::path path = folder_ / "result.txt";
  std::ofstream(path) << "old\n";
  checked_file file(path.string(), checked_file::mode::replace);
  ASSERT_TRUE(file.write("new\n"));
  // Moves the bytes from the queue into the temporary file; without it the old contents below
  // would prove only that nothing had been written yet.
  ASSERT_TRUE(file.flush());
  EXPECT_EQ(read_all(path), "old\n");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_all(path), "new\n");
}

TEST_F(CheckedFileTest, UncommittedFileLeavesNothingAndKeepsTheOldOne) {
  const fs::path path = folder_ / "result.txt";
  std::ofstream(path) << "old\n";
  {
    // The block ends without commit(), so the destructor has to remove the temporary file that
    // flush() has already filled.
    checked_file file(path.string(), checked_file::mode::replace);
    ASSERT_TRUE(file.write("half"));
    ASSERT_TRUE(file.flush());
  }
  EXPECT_EQ(read_all(path), "old\n");
  EXPECT_EQ(listing(folder_), std::vector<std::string>{"result.txt"});
}

TEST_F(CheckedFileTest, CreateNewKeepsAnExistingFile) {
  const fs::path path = folder_ / "enrol.txt";
  // Appears while the new one is written: still not replaced.
  checked_file file(path.string(), checked_file::mode::create_new);
  ASSERT_TRUE(file.write("second\n"));
  std::ofstream(path) << "first\n";
  // The name was free at the open, so this refusal comes from publish_new_file() and not from the
  // check in open().
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(file.failure(), "cannot write '" + path.string() + "': File exists");
  EXPECT_EQ(read_all(path), "first\n");
  EXPECT_EQ(listing(folder_), std::vector<std::string>{"enrol.txt"});
  // Now the name is taken from the start, and the constructor fails before it makes a temporary
  // file.
  checked_file again(path.string(), checked_file::mode::create_new);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.failure(), "cannot write '" + path.string() + "': File exists");
}

// A full device refuses the bytes at the flush; a file whose folder is
// removed before it is complete cannot get its name.
TEST_F(CheckedFileTest, FailuresAreKeptWithPathAndReason) {
  struct Case {
    const char* name;
    std::string path;
    checked_file::mode how;
    bool remove_folder;
    // The reason alone; the comparisons below put the path in front.
    std::string failure;
  };
  const fs::path gone = folder_ / "gone";
  // /dev/full is a character device, so even replace writes it in place and meets the full device
  // at the flush.
  const std::vector<Case> cases = {
      {"full device", "/dev/full", checked_file::mode::truncate, false, "No space left on device"},
      {"full device, appended", "/dev/full", checked_file::mode::append, false, "No space left on device"},
      {"full device, replaced", "/dev/full", checked_file::mode::replace, false, "No space left on device"},
      {"folder removed", (gone / "out.txt").string(), checked_file::mode::replace, true, "No such file or directory"},
      {"folder removed, new file", (gone / "out.txt").string(), checked_file::mode::create_new, true,
       "No such file or directory"},
      {"folder missing", (folder_ / "none" / "out.txt").string(), checked_file::mode::replace, false,
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, since an earlier one may have removed it.
    fs::create_directories(gone);
    checked_file file(c.path, c.how);
    // The result is left unchecked because it differs: five bytes merely wait in the queue when
    // the open succeeded, but are refused when the folder is missing.
    file.write("line\n");
    // The open descriptor still takes the bytes after this; it is giving the file its name that
    // fails.
    if (c.remove_folder) fs::remove_all(gone);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), "cannot write '" + c.path + "': " + c.failure);
    // The first failure stays; nothing later is taken.
    EXPECT_FALSE(file.write("more\n"));
    // A repeated commit() finds no open file, yet must keep the first reason and not report a bad
    // descriptor.
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), "cannot write '" + c.path + "': " + c.failure);
  }
}

// The file size limit stands in for a disk that fills in the middle of a
// file: the child writes 1 MiB with room for 200 KiB.
TEST_F(CheckedFileTest, DiskFullInTheMiddleLeavesNoPartialFile) {
  const fs::path path = folder_ / "voice.wav";
  std::ofstream(path) << "older\n";
  // The limit is set in a child so that it does not bind the remaining tests. The child leaves
  // through _exit(), which skips TearDown() and the test reporting there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
    // child. Three queues of 65536 bytes make 196608; the fourth gets 8192 more in, up to 204800,
    // and the next write fails.
    const rlimit limit{200 * 1024, 200 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    checked_file file(path.string(), checked_file::mode::replace);
    for (int i = 0; i < 1024; ++i) file.write(std::string(1024, 'a'));
    const bool committed = file.commit();
    const bool reason = file.failure() == "cannot write '" + path.string() + "': File too large";
    ::_exit(committed ? 1 : reason ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 means that commit() failed for the expected reason, 1 that it succeeded, 2 that the reason
  // was another.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_all(path), "older\n");
  EXPECT_EQ(listing(folder_), std::vector<std::string>{"voice.wav"});
}

// A file replaced through a link is the one the link leads to; a device at
// the name is written, not replaced by a file.
TEST_F(CheckedFileTest, ReplaceKeepsLinksAndDevices) {
  const fs::path real = folder_ / "real.txt", link = folder_ / "link.txt";
  std::ofstream(real) << "old\n";
  fs::create_symlink(real, link);
  checked_file through(link.string(), checked_file::mode::replace);
  ASSERT_TRUE(through.write("new\n"));
  ASSERT_TRUE(through.commit()) << through.failure();
  // The rename went to the resolved path; a rename onto the link's own name would have put a
  // regular file there.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(real), "new\n");

  checked_file device("/dev/null", checked_file::mode::replace);
  ASSERT_TRUE(device.write("gone\n"));
  ASSERT_TRUE(device.commit()) << device.failure();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(CheckedFileTest, PublishNewFileNeverReplaces) {
  const fs::path temp = folder_ / "t", path = folder_ / "dump.mdmp";
  std::ofstream(temp) << "dump";
  std::ofstream(path) << "earlier";
  // The refusal leaves the temporary file in place, so the second call below can publish it.
  EXPECT_EQ(files::publish_new_file(temp.c_str(), path.c_str()), EEXIST);
  EXPECT_EQ(read_all(path), "earlier");
  fs::remove(path);
  EXPECT_EQ(files::publish_new_file(temp.c_str(), path.c_str()), 0);
  EXPECT_EQ(read_all(path), "dump");
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
