// Archive members read through zarc_map_t. Every archive here is written by
// the zarc tool from files the test makes.
#include "sonaro/core/zarc_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/archive_password.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/core/tests/no_descriptor_left.h"

namespace sonaro {
namespace {

namespace fs = std::filesystem;
using testing::captured_log_t;
using testing::run_zarc;
using testing::write_file;

// Deterministic bytes covering all 256 values.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xFF);
  return bytes;
}

class ZarcMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::current_path() / ("src_" + name_);
    archive_ = (fs::current_path() / (name_ + ".zarc")).string();
  }
  void TearDown() override { set_archive_password(default_archive_password); }

  // Writes the members into a directory and packs it as this test's archive.
  void pack(const std::vector<std::pair<std::string, std::string>>& members,
            const std::vector<std::string>& extra_args = {}) {
    for (const auto& [member, bytes] : members) write_file(dir_ / member, bytes);
    std::vector<std::string> args = extra_args;
    args.insert(args.end(), {"pack", archive_, dir_.string()});
    ASSERT_EQ(run_zarc(args), 0);
  }

  std::string name_;
  fs::path dir_;
  std::string archive_;
};

std::string read_all_by_get(if_t& reader) {
  std::string bytes;
  for (int c = reader.get(); c != -1; c = reader.get()) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST_F(ZarcMapTest, MemberNamesAreExactAndCaseSensitive) {
  pack({{"config.json", "{}"}, {"nets/am.numpy", "net"}});
  struct case_t {
    std::string member;
    bool found;
  };
  const std::vector<case_t> cases = {
      {"config.json", true},     {"nets/am.numpy", true},   {"am.numpy", false},
      {"nets\\am.numpy", false}, {"NETS/am.numpy", false},  {"nets/AM.numpy", false},
      {"Config.json", false},    {"/config.json", false},   {"./config.json", false},
  };
  captured_log_t log;
  zarc_map_t map;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    iof_t reader = map.open_file(archive_, c.member, member_kind_t::network);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->is_open(), c.found);
    if (!c.found) {
      EXPECT_EQ(reader->tell(), 0);
    }
  }
  EXPECT_EQ(map.open_file(archive_, "nets/am.numpy", member_kind_t::network)->read_line('\n'), "net");
  EXPECT_TRUE(log.lines().empty());  // a missing member is the caller's to report
}

TEST_F(ZarcMapTest, ByteFFIsReturnedAs255) {
  pack({{"bytes.bin", std::string("\x00\xff\x7f\x80", 4)}});
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "bytes.bin", member_kind_t::network);
  ASSERT_TRUE(reader->is_open());
  EXPECT_EQ(reader->get(), 0);
  EXPECT_EQ(reader->get(), 255);
  EXPECT_EQ(reader->get(), 127);
  EXPECT_EQ(reader->get(), 128);
  EXPECT_FALSE(reader->eof());
  EXPECT_EQ(reader->get(), -1);
  EXPECT_TRUE(reader->eof());
}

TEST_F(ZarcMapTest, LinesUntilEof) {
  struct case_t {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<case_t> cases = {
      {"a\nbc", {"a", "bc"}},          // no final line feed: that line, then eof
      {"a\nbc\n", {"a", "bc", ""}},    // final line feed: one more, empty, line
      {"", {""}},                      // empty member: one empty line
      {"\n\n", {"", "", ""}},          //
      {"x\r\ny", {"x\r", "y"}},        // a carriage return stays in the line
      {"\xff\n\xfe", {"\xff", "\xfe"}},  //
  };
  std::vector<std::pair<std::string, std::string>> members;
  for (size_t i = 0; i < cases.size(); ++i) members.emplace_back("m" + std::to_string(i), cases[i].bytes);
  pack(members);
  zarc_map_t map;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    iof_t reader = map.open_file(archive_, "m" + std::to_string(i), member_kind_t::network);
    ASSERT_TRUE(reader->is_open());
    std::vector<std::string> lines;
    std::string line;
    while (!reader->eof() && lines.size() < 10) {
      const int length = reader->getline(line, '\n');
      EXPECT_EQ(length, static_cast<int>(line.size()));
      lines.push_back(line);
    }
    EXPECT_EQ(lines, cases[i].lines);
  }
}

TEST_F(ZarcMapTest, ReadOfTenBytesAfterThreeGets) {
  pack({{"digits", "0123456789abcdefghij"}});
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "digits", member_kind_t::network);
  ASSERT_TRUE(reader->is_open());
  EXPECT_EQ(reader->get(), '0');
  EXPECT_EQ(reader->get(), '1');
  EXPECT_EQ(reader->get(), '2');
  char bytes[10];
  ASSERT_EQ(reader->read(bytes, 10), 10);
  EXPECT_EQ(std::string(bytes, 10), "3456789abc");  // bytes 4 to 13
  EXPECT_EQ(reader->read_line('\n'), "defghij");
}

// A member larger than the 1 MiB read-ahead: read() must drain what get()
// buffered and take the rest straight from the member.
TEST_F(ZarcMapTest, ReadAfterGetSpansBufferAndMember) {
  const std::string bytes = random_bytes((3u << 20) + 17, 7);
  pack({{"big.bin", bytes}});
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "big.bin", member_kind_t::network);
  ASSERT_TRUE(reader->is_open());
  EXPECT_EQ(reader->get(), static_cast<unsigned char>(bytes[0]));
  std::string rest(bytes.size(), '\0');
  ASSERT_EQ(reader->read(rest.data(), static_cast<int64_t>(rest.size())), static_cast<int64_t>(bytes.size() - 1));
  rest.resize(bytes.size() - 1);
  EXPECT_TRUE(rest == bytes.substr(1));
  EXPECT_FALSE(reader->eof());  // the short read itself does not end the input
  char more[4];
  EXPECT_EQ(reader->read(more, 4), 0);
  EXPECT_TRUE(reader->eof());
  EXPECT_EQ(reader->get(), -1);
}

TEST_F(ZarcMapTest, MixedGetGetlineAndReadSeeEveryByteOnce) {
  std::string bytes = random_bytes((2u << 20) + 5, 11);
  bytes[10] = '\n';
  pack({{"mixed.bin", bytes}});
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "mixed.bin", member_kind_t::network);
  std::string got;
  got.push_back(static_cast<char>(reader->get()));
  got += reader->read_line('\n') + "\n";
  std::string block(1500000, '\0');
  ASSERT_EQ(reader->read(block.data(), static_cast<int64_t>(block.size())), static_cast<int64_t>(block.size()));
  got += block;
  got += read_all_by_get(*reader);
  EXPECT_TRUE(got == bytes);
  EXPECT_TRUE(reader->eof());
}

TEST_F(ZarcMapTest, TellIsTheMemberSizeWhateverHasBeenRead) {
  const std::string big = random_bytes((1u << 20) + 3, 3);
  pack({{"empty", ""}, {"five", "12345"}, {"big", big}});
  zarc_map_t map;
  for (const auto& [member, size] : std::vector<std::pair<std::string, int64_t>>{
           {"empty", 0}, {"five", 5}, {"big", static_cast<int64_t>(big.size())}}) {
    SCOPED_TRACE(member);
    iof_t reader = map.open_file(archive_, member, member_kind_t::network);
    ASSERT_TRUE(reader->is_open());
    EXPECT_EQ(reader->tell(), size);
    reader->get();
    EXPECT_EQ(reader->tell(), size);
    EXPECT_EQ(reader->size(), size);
    read_all_by_get(*reader);
    EXPECT_EQ(reader->tell(), size);
  }
}

TEST_F(ZarcMapTest, TokenReadsOfAMember) {
  pack({{"numbers.txt", "1 -2\t 3\n 0.5\t2.25 \nx 1\n99999999999\n"}});
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "numbers.txt", member_kind_t::network);
  EXPECT_EQ(reader->read_ints(), (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(reader->read_floats(), (std::vector<float>{0.5f, 2.25f}));
  EXPECT_THROW(reader->read_ints(), std::invalid_argument);
  EXPECT_THROW(reader->read_ints(), std::out_of_range);
  EXPECT_TRUE(reader->read_tokens().empty());  // the empty line after the last line feed
  EXPECT_TRUE(reader->eof());
}

TEST_F(ZarcMapTest, MalformedFloatThrowsRuntimeException) {
  pack({{"floats.txt", "1.5 2e3\n"}});
  zarc_map_t map;
  EXPECT_THROW(map.open_file(archive_, "floats.txt", member_kind_t::network)->read_floats(), runtime_exception);
}

int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(ZarcMapTest, OneRegistryOpensTheArchiveOnceAndClosesItWhenDestroyed) {
  pack({{"a", "first"}, {"b", "second"}});
  const int before = open_descriptor_count();
  {
    zarc_map_t map;
    iof_t a = map.open_file(archive_, "a", member_kind_t::network);
    const int with_one = open_descriptor_count();
    iof_t b = map.open_file(archive_, "b", member_kind_t::network);
    EXPECT_EQ(open_descriptor_count(), with_one);
    EXPECT_GT(with_one, before);
    EXPECT_EQ(a->read_line('\n'), "first");
    EXPECT_EQ(b->read_line('\n'), "second");
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

// A reader released after its registry keeps reading its archive safely.
TEST_F(ZarcMapTest, ReaderReleasedAfterTheRegistryStillReads) {
  pack({{"a", "line one\nline two"}});
  const int before = open_descriptor_count();
  iof_t reader;
  {
    zarc_map_t map;
    reader = map.open_file(archive_, "a", member_kind_t::network);
  }
  EXPECT_EQ(reader->read_line('\n'), "line one");
  EXPECT_EQ(reader->read_line('\n'), "line two");
  reader.reset();
  EXPECT_EQ(open_descriptor_count(), before);
}

// A missing file is named as missing, an existing one that is no archive
// with what is wrong with it: one line each.
TEST_F(ZarcMapTest, ArchiveThatCannotBeOpenedIsNamedAsMissingOrWithItsDefect) {
  write_file("not_a_zip.zarc", "just some text, no zip here\n");
  fs::create_directories("a_directory");
  const std::string directory = (fs::current_path() / "a_directory").string();
  const std::string not_zip = (fs::current_path() / "not_a_zip.zarc").string();
  const std::string missing = (fs::current_path() / "missing.zarc").string();
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> cases = {
      {directory, {{LOG_ERROR, "Error:zarc file '" + directory + "' cannot be opened (Operation not supported)"}}},
      {not_zip,
       {{LOG_ERROR, "Error:zarc file '" + not_zip + "' is not a zip archive, or is cut short (Not a zip archive)"}}},
      {missing, {{LOG_ERROR, "Error:zarc file '" + missing + "' does not exist"}}},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    captured_log_t log;
    zarc_map_t map;
    iof_t reader = map.open_file(path, "config.json", member_kind_t::configuration);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->is_open());
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST_F(ZarcMapTest, WrongPasswordGivesAReaderThatIsNotOpen) {
  pack({{"config.json", "{\"a\":1}"}}, {"--password", "another secret"});
  {
    captured_log_t log;
    zarc_map_t map;
    EXPECT_FALSE(map.open_file(archive_, "config.json", member_kind_t::configuration)->is_open());
    EXPECT_TRUE(log.lines().empty());
  }
  set_archive_password("another secret");
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "config.json", member_kind_t::configuration);
  ASSERT_TRUE(reader->is_open());
  EXPECT_EQ(reader->read_line('\n'), "{\"a\":1}");
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip of one stored member with the given general-purpose flags, written
// from the format by hand: the zarc tool only writes AES members.
std::string one_member_zip(const std::string& name, const std::string& data, uint16_t flags) {
  std::string out;
  const auto u16 = [&out](uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  const auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  const auto common = [&] {  // flags, method (stored), time, date, CRC, sizes, name length, extra length
    u16(flags); u16(0); u16(0); u16(0x21); u32(crc32_of(data));
    u32(static_cast<uint32_t>(data.size())); u32(static_cast<uint32_t>(data.size()));
    u16(static_cast<uint32_t>(name.size())); u16(0);
  };
  out += "PK\x03\x04"; u16(20); common(); out += name + data;
  const auto directory = static_cast<uint32_t>(out.size());
  out += "PK\x01\x02"; u16(20); u16(20); common(); u16(0); u16(0); u16(0); u32(0); u32(0); out += name;
  const auto directory_size = static_cast<uint32_t>(out.size()) - directory;
  out += "PK\x05\x06"; u16(0); u16(0); u16(1); u16(1); u32(directory_size); u32(directory); u16(0);
  return out;
}

// Strong encryption (flag bits 0 and 6) is a method the library cannot
// decrypt: refused like an undecryptable member, before it is opened.
TEST_F(ZarcMapTest, MemberOfAnUnsupportedEncryptionIsNotOpened) {
  const std::string data = "{\"a\":1}";
  write_file(archive_, one_member_zip("config.json", data, 0));
  {
    zarc_map_t map;  // the hand-written archive itself is sound
    iof_t reader = map.open_file(archive_, "config.json", member_kind_t::configuration);
    ASSERT_TRUE(reader->is_open());
    EXPECT_EQ(reader->read_line('\n'), data);
  }
  write_file(archive_, one_member_zip("config.json", data, 0x41));
  captured_log_t log;
  zarc_map_t map;
  iof_t reader = map.open_file(archive_, "config.json", member_kind_t::configuration);
  EXPECT_FALSE(reader->is_open());
  EXPECT_EQ(reader->size(), 0);
  EXPECT_EQ(reader->get(), -1);
  EXPECT_TRUE(log.lines().empty());
}

TEST(ArchivePasswordTest, DefaultAndOverride) {
  EXPECT_EQ(archive_password(), "7364QmRtl5831");
  set_archive_password("x");
  EXPECT_EQ(archive_password(), "x");
  set_archive_password(default_archive_password);
  EXPECT_EQ(archive_password(), "7364QmRtl5831");
}

// Damaged member data: libzip reports an error, which must end the input
// (logged once) rather than be taken as a byte count.
TEST_F(ZarcMapTest, DamagedMemberEndsTheInput) {
  const std::string bytes = random_bytes(200000, 5);
  pack({{"data.bin", bytes}});
  std::string archive = testing::read_whole_file(archive_);
  ASSERT_GT(archive.size(), bytes.size());
  archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x5A);
  write_file(archive_, archive);

  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "read" : "get");
    captured_log_t log;
    zarc_map_t map;
    iof_t reader = map.open_file(archive_, "data.bin", member_kind_t::network);
    ASSERT_TRUE(reader->is_open());
    int64_t total = 0;
    if (bulk) {
      std::string buffer(bytes.size() + 10, '\0');
      for (int64_t n = 1; n > 0; total += n) n = reader->read(buffer.data(), 4096);
    } else {
      total = static_cast<int64_t>(read_all_by_get(*reader).size());
    }
    EXPECT_LE(total, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(reader->eof());
    EXPECT_EQ(reader->get(), -1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].first, LOG_ERROR);
    EXPECT_EQ(log.lines()[0].second.rfind("Error:zarc member read failed: ", 0), 0u);
  }
}

// Every kind's reader takes a line of its line bound and refuses one byte
// more by the line's number, and takes a member of its size bound (when the
// bound is small enough to pack here) and refuses one byte more by name.
TEST_F(ZarcMapTest, EachKindBoundsItsLinesAndItsMember) {
  constexpr int64_t kPackable = int64_t{16} << 20;
  // Kinds whose member may be one line are bounded by the member alone.
  const auto has_line_bound = [](const member_limit_t& limit) {
    return limit.line_bytes + 4 <= limit.member_bytes && limit.line_bytes <= kPackable;
  };
  std::vector<std::pair<std::string, std::string>> members;
  for (const member_limit_t& limit : member_limits()) {
    const std::string kind = std::to_string(static_cast<int>(limit.kind));
    if (has_line_bound(limit)) {
      const std::string line(static_cast<size_t>(limit.line_bytes), 'x');
      members.push_back({"fits" + kind, "a\n" + line + "\n"});
      members.push_back({"long" + kind, "a\n" + line + "x\n"});
    }
    if (limit.member_bytes <= kPackable) {
      members.push_back({"big" + kind, std::string(static_cast<size_t>(limit.member_bytes) + 1, '\n')});
    }
  }
  pack(members);
  zarc_map_t map;
  for (const member_limit_t& limit : member_limits()) {
    const std::string kind = std::to_string(static_cast<int>(limit.kind));
    if (has_line_bound(limit)) {
      iof_t fits = map.open_file(archive_, "fits" + kind, limit.kind);
      std::string line;
      fits->getline(line, '\n');
      fits->getline(line, '\n');
      EXPECT_EQ(static_cast<int64_t>(line.size()), limit.line_bytes) << limit.name;
      iof_t too_long = map.open_file(archive_, "long" + kind, limit.kind);
      too_long->getline(line, '\n');
      try {
        too_long->getline(line, '\n');
        ADD_FAILURE() << limit.name << ": a line past the bound was read";
      } catch (const member_over_limit_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Model file 'long" + kind + "': line 2 has more than the " +
                                             std::to_string(limit.line_bytes) + " bytes allowed for a line of a " +
                                             limit.name);
      }
    }
    if (limit.member_bytes <= kPackable) {
      try {
        map.open_file(archive_, "big" + kind, limit.kind);
        ADD_FAILURE() << limit.name << ": a member past the bound was opened";
      } catch (const member_over_limit_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Model file 'big" + kind + "' has " + std::to_string(limit.member_bytes + 1) +
                                             " bytes, more than the " + std::to_string(limit.member_bytes) +
                                             " bytes allowed");
      }
    }
  }
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

// With no descriptor left the archive cannot be read: whether a member is
// there is unknown, so neither a present nor an absent one may come back
// as a reader that is not open (taken for a member the model lacks).
TEST_F(ZarcMapTest, AnArchiveThatCannotBeReadIsAnErrorNeverAnAbsentMember) {
  pack({{"config.json", "{}"}, {"lm.stop_words", "a\n"}});
  const auto child = [&] {
    sonaro::testing::leave_no_descriptor();
    int refused = 0;
    for (const char* member : {"lm.stop_words", "lm.morphemes"}) {
      zarc_map_t map;
      try {
        map.open_file(archive_, member, member_kind_t::stop_words);
      } catch (const runtime_exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ++refused;
      }
    }
    std::_Exit(refused == 2 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "Error:zarc file '.*' cannot be read \\(.*Too many open files\\)\n.*cannot be read");
  // With descriptors the absent member is absent, silently.
  captured_log_t log;
  zarc_map_t map;
  EXPECT_TRUE(map.open_file(archive_, "lm.stop_words", member_kind_t::stop_words)->is_open());
  EXPECT_FALSE(map.open_file(archive_, "lm.morphemes", member_kind_t::stop_words)->is_open());
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace sonaro
