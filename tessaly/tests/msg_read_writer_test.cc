/*
 * Drives a MsgReadWriter against a FakePlatform in the same process, over socket-backed pipes in a
 * directory that the channel finds through the VESK_PIPE_DIR environment variable. The usual order
 * is listen, connect, accept, after which frames pass as a four-byte length and a CBOR body.
 * Outcomes are judged by the returned body length, where 0 means no message, by the decoded JSON,
 * and by the text of the channel's log. Where a write could fill the pipe or has to be timed, the
 * platform's side runs on a second thread that is joined before its results are used.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/msg_read_writer.h"
#include "vesk/error/error_base.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::Cbor;
using testing::FakePlatform;
using testing::FromHex;
using testing::PeerConnection;

// Both ends must be given the same number, since it is part of the pipe's name: the log shows
// "absent.42" for the name "absent".
constexpr std::uint64_t kPipeNumber = 42;

// A file that cannot be opened gives an empty list, so a missing log shows up as a missing line.
// Line ends are dropped, and a final newline adds no empty entry.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines. Lines that carry a duration or a path vary from run to run, so tests look
// for those with a prefix or substring search instead.
bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (l == wanted) return true;
  return false;
}

class MsgReadWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is absolute, and the platform and the environment variable receive the same string;
    // with different directories the two ends would never meet.
    dir_ = (std::filesystem::current_path() / "pipes").string();
    ::setenv("VESK_PIPE_DIR", dir_.c_str(), 1);
    platform_ = std::make_unique<FakePlatform>(dir_, kPipeNumber);
    log_path_ = (std::filesystem::current_path() / "channel.log").string();
  }
  void TearDown() override { ::unsetenv("VESK_PIPE_DIR"); }

  // A channel connected to the platform's "ctl" pipe, and the platform's end.
  PeerConnection Connected(MsgReadWriter& channel) {
    // Listening has to come first, or Connect would keep retrying until its limit. Accept can
    // follow on the same thread because a socket connect completes against the listening end
    // without waiting for it to be accepted. The checks are EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    platform_->Listen("ctl");
    EXPECT_TRUE(channel.Connect("ctl"));
    PeerConnection peer = platform_->Accept("ctl");
    EXPECT_TRUE(peer.valid());
    return peer;
  }

  std::string dir_;
  std::string log_path_;
  // Loops over cases replace this to start afresh. The assignment constructs the new platform
  // before the old one is destroyed, and Connected calls Listen only after both steps.
  std::unique_ptr<FakePlatform> platform_;
};

TEST_F(MsgReadWriterTest, MessagesBothWays) {
  MsgReadWriter channel(kPipeNumber);
  channel.SetLogPath(log_path_);
  PeerConnection peer = Connected(channel);

  peer.SendMessage({{"type", 35}, {"extra", {1, 2}}});
  json message;
  EXPECT_GT(channel.ReadMessage(message), 0u);
  EXPECT_EQ(message, json({{"type", 35}, {"extra", {1, 2}}}));

  // Keys go out in ascending order: count, result, type.
  EXPECT_EQ(channel.WriteMessage({{"type", 36}, {"result", true}, {"count", 0}}), 23u);
  auto body = peer.ReadFrame();
  ASSERT_TRUE(body);
  // a3 opens a map of three; 65, 66 and 64 head the texts "count", "result" and "type". The value
  // 36 needs two bytes, 18 24, because only 0 to 23 fit in the head byte. That makes 1 + 7 + 8 + 7
  // = 23 bytes, the length WriteMessage returned, so the frame header is not counted.
  EXPECT_EQ(*body, FromHex("a365636f756e74006672657375" "6c74f5647479706518" "24"));

  const auto lines = ReadLines(log_path_);
  EXPECT_TRUE(HasLine(lines, "Begin connecting...")) << lines.size();
  EXPECT_TRUE(HasLine(lines, "Count: 1"));
  // Messages are logged in both directions as compact JSON with sorted keys, so "extra" stands
  // before "type" although it was sent second.
  EXPECT_TRUE(HasLine(lines, R"({"extra":[1,2],"type":35})"));
  EXPECT_TRUE(HasLine(lines, R"({"count":0,"result":true,"type":36})"));
  struct stat st;
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  // The mask keeps the permission bits alone: the log, which holds message contents, must be
  // readable and writable by its owner and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MsgReadWriterTest, ReadsFramesSplitAcrossWrites) {
  MsgReadWriter channel(kPipeNumber);
  PeerConnection peer = Connected(channel);
  const Bytes frame = testing::Frame(Cbor({{"type", 10}, {"pad", std::string(300, 'p')}}));
  std::thread writer([&] {
    // The body is 314 bytes and the frame 318, so it leaves in pieces of 97, 97, 97 and 27. The
    // first carries the header and 93 bytes of body; the reader has to go on collecting until the
    // declared length is there.
    for (std::size_t at = 0; at < frame.size(); at += 97) {
      peer.SendRaw(Bytes(frame.begin() + at, frame.begin() + std::min(frame.size(), at + 97)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  json message;
  EXPECT_EQ(channel.ReadMessage(message), frame.size() - 4);
  writer.join();
  EXPECT_EQ(message["pad"], std::string(300, 'p'));
}

// Builds one piece of a chunked message. `num` counts from 1 up to `count`, and `piece` is a
// fragment of JSON text that need not be valid by itself. Both numbers are unsigned, so the case
// with a negative one is written out by hand.
json Chunk(std::uint32_t count, std::uint32_t num, const std::string& piece) {
  return {{"type", 39}, {"count", count}, {"num", num}, {"chunk", piece}};
}

TEST_F(MsgReadWriterTest, ReassemblesChunkedMessages) {
  MsgReadWriter channel(kPipeNumber);
  channel.SetLogPath(log_path_);
  PeerConnection peer = Connected(channel);
  peer.SendMessage(Chunk(3, 1, R"({"type":4,"cls)"));
  peer.SendMessage(Chunk(3, 2, R"(_name":"Sc\u00e4n)"));
  peer.SendMessage(Chunk(3, 3, R"(ner","a":1,"a":2})"));
  json message;
  const std::size_t last = channel.ReadMessage(message);
  // The result is the body length of the last chunk's frame, not the sum of the frames or the
  // length of the joined text.
  EXPECT_EQ(last, Cbor(Chunk(3, 3, R"(ner","a":1,"a":2})")).size());
  // "a" occurs twice in the joined text and the first value, 1, is kept, as in a message that
  // arrives whole.
  EXPECT_EQ(message, json({{"type", 4}, {"cls_name", "Sc\u00e4nner"}, {"a", 1}}));
  EXPECT_TRUE(HasLine(ReadLines(log_path_), R"({"a":1,"cls_name":"Scänner","type":4})"));

  // A single chunk is a whole message.
  peer.SendMessage(Chunk(1, 1, R"({"type":35})"));
  EXPECT_GT(channel.ReadMessage(message), 0u);
  EXPECT_EQ(message, json({{"type", 35}}));
}

TEST_F(MsgReadWriterTest, BadChunkSequencesGiveNoMessage) {
  const struct {
    const char* name;
    std::vector<json> frames;
    const char* log;
  } cases[] = {
      {"other type among chunks", {Chunk(3, 1, "{"), json{{"type", 4}}}, "Invalid action read."},
      {"chunk without type", {Chunk(2, 1, "{"), json{{"num", 2}, {"chunk", "}"}}},
       "Invalid action read."},
      {"missing count", {json{{"type", 39}, {"num", 1}, {"chunk", "{}"}}},
       "Invalid channel chunk read."},
      {"chunk not text", {json{{"type", 39}, {"count", 2}, {"num", 1}, {"chunk", 5}}},
       "Invalid channel chunk read."},
      {"negative num", {json{{"type", 39}, {"count", 2}, {"num", -1}, {"chunk", "{}"}}},
       "Invalid channel chunk read."},
      {"count over the cap", {Chunk(kMaxChunkCount + 1, 1, "{")}, "Invalid channel chunk read."},
      // Numbers that never reach the count stop after count - 1 further frames.
      {"num not advancing", {Chunk(3, 1, "{"), Chunk(3, 1, ""), Chunk(3, 1, ""), Chunk(3, 1, "")},
       "Invalid channel chunk read."},
      {"joined text not JSON", {Chunk(2, 1, "{\"type\":"), Chunk(2, 2, "}")}, nullptr},
      // The JSON library would stop at the NUL and take what stands before it.
      {"NUL in the joined text",
       {Chunk(2, 1, "{\"type\":35}"), Chunk(2, 2, std::string("\0{\"b\":", 6))}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsgReadWriter channel(kPipeNumber);
    channel.SetLogPath(log_path_);
    // Each case gets its own channel, platform and connection, so frames left unread by one case
    // cannot be taken for the start of the next.
    platform_ = std::make_unique<FakePlatform>(dir_, kPipeNumber);
    PeerConnection peer = Connected(channel);
    for (const json& frame : c.frames) peer.SendMessage(frame);
    json message;
    EXPECT_EQ(channel.ReadMessage(message), 0u);
    EXPECT_TRUE(message.is_null());
    const auto lines = ReadLines(log_path_);
    // A null `log` marks the cases where the joined text itself is refused; for those it is enough
    // that something was logged.
    if (c.log != nullptr) {
      EXPECT_TRUE(HasLine(lines, c.log));
    }
    EXPECT_FALSE(lines.empty());
  }
}

// A call's parameters as the platform sends them: seconds of 16-bit samples,
// or a million small integers, in one frame under the frame limit.
TEST_F(MsgReadWriterTest, LargeArraysOfNumbersComeThrough) {
  MsgReadWriter channel(kPipeNumber);
  PeerConnection peer = Connected(channel);
  json samples = json::array();
  // The values cover the signed 16-bit range: i = 0 gives -32768, and i = 1772 gives 65564 % 65536
  // - 32768 = -32740. Most take three bytes in CBOR, while the 0 to 23 of the second array take
  // one each.
  for (int i = 0; i < 500000; ++i) samples.push_back((i * 37) % 65536 - 32768);
  json small = json::array();
  for (int i = 0; i < 1000000; ++i) small.push_back(i % 24);
  for (const json& params : {samples, small}) {
    const json sent = {{"type", 22}, {"params", params}};
    const std::size_t length = Cbor(sent).size();
    ASSERT_LT(length, kMaxFrameLength);
    // Sending from this thread would block with the pipe full and nobody reading. The lambda holds
    // `sent` by reference, so the join must come before the end of the loop body.
    std::thread writer([&] { peer.SendMessage(sent); });  // more than the pipe holds
    json message;
    EXPECT_EQ(channel.ReadMessage(message), length);
    writer.join();
    // Compared inside EXPECT_TRUE so that a mismatch does not print both arrays, as EXPECT_EQ
    // would.
    EXPECT_TRUE(message == sent);
  }
}

TEST_F(MsgReadWriterTest, PeerCloseEndsReading) {
  MsgReadWriter channel(kPipeNumber);
  channel.SetLogPath(log_path_);
  PeerConnection peer = Connected(channel);
  peer.SendRaw({5, 0});  // half a header, then gone
  peer.Close();
  json message;
  EXPECT_EQ(channel.ReadMessage(message), 0u);
  // The logged text is matched whole, including its spelling, so changing the message in the
  // channel means changing it here. The write below must leave a different line from the read.
  EXPECT_TRUE(HasLine(ReadLines(log_path_), "Parthner channel is closed."));
  // Writing to the closed pipe reports failure instead of raising a signal.
  EXPECT_EQ(channel.WriteMessage({{"type", 1}}), 0u);
  EXPECT_TRUE(HasLine(ReadLines(log_path_), "Parthner channel not open."));
}

TEST_F(MsgReadWriterTest, FramesThatGiveNoMessage) {
  const struct {
    const char* name;
    Bytes raw;
  } cases[] = {
      {"zero length", {0, 0, 0, 0}},
      {"above the frame cap", {0x01, 0x00, 0x00, 0x04, 0xa0}},
      {"length near 4 GiB", {0xff, 0xff, 0xff, 0xff}},
      {"bad CBOR", testing::Frame({0xa2, 0x61})},
      {"trailing bytes", testing::Frame({0xa0, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsgReadWriter channel(kPipeNumber);
    platform_ = std::make_unique<FakePlatform>(dir_, kPipeNumber);
    PeerConnection peer = Connected(channel);
    // The connection stays open after this. For the lengths above the cap hardly any body follows,
    // so the channel must refuse on the header alone; waiting for the declared bytes would block
    // forever.
    peer.SendRaw(c.raw);
    json message;
    EXPECT_EQ(channel.ReadMessage(message), 0u);
  }
}

// The channel keeps its frame and body buffers from one message to the next:
// after a large message a small one must still be read and written exactly
// (its own length, no bytes of the one before), and a large one after small
// ones too. The platform's side encodes and decodes with the JSON library's
// own CBOR functions, so each message makes a round trip through both.
TEST_F(MsgReadWriterTest, MessagesOfChangingSizesRoundTripExactly) {
  MsgReadWriter channel(kPipeNumber);
  PeerConnection peer = Connected(channel);
  // Large and small alternate, with 0 for an empty byte string and text. Each body holds this many
  // bytes plus half as many characters, so 17 MiB makes a frame of about 25.5 MiB, which must
  // still be under the frame limit.
  const std::size_t sizes[] = {(1u << 20) + 5, 3, 0, 300000, (3u << 20) + 1, 17, 17u << 20, 1u << 20};
  std::vector<json> sent;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    sent.push_back({{"type", 2},
                    {"n", i},
                    {"params", {json::binary(testing::PatternBytes(sizes[i], static_cast<std::uint32_t>(i))),
                                testing::PatternText(sizes[i] / 2)}}});
  }
  // Filled by the platform thread alone and read here only after the join, so it needs no lock.
  std::vector<json> echoed;
  std::thread platform([&] {
    for (const json& m : sent) {
      peer.SendMessage(m);
      // A chunked message between the others goes through the same buffer.
      if (m["n"] == 1) {
        peer.SendMessage(Chunk(2, 1, R"({"type":4,)"));
        peer.SendMessage(Chunk(2, 2, R"("k":"v"})"));
      }
      // Both sides run in step: the platform waits for the echo before it sends the next message.
      // The two extra chunks after message 1 get no echo, so the channel's loop must read one
      // message more at i == 1 or the sides would drift apart.
      auto back = peer.ReadMessage();
      // A failed read is stored as null, which keeps later echoes at the index of the message they
      // answer.
      echoed.push_back(back ? *back : json());
    }
  });
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    json message;
    ASSERT_GT(channel.ReadMessage(message), 0u);
    EXPECT_TRUE(message == sent[i]);
    if (i == 1) {
      json joined;
      ASSERT_GT(channel.ReadMessage(joined), 0u);
      EXPECT_EQ(joined, json({{"type", 4}, {"k", "v"}}));
    }
    // The length must equal that of the JSON library's own encoding, so both encoders have to
    // agree on key order and on the shortest form of numbers.
    EXPECT_EQ(channel.WriteMessage(message), Cbor(sent[i]).size());
  }
  platform.join();
  ASSERT_EQ(echoed.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(echoed[i] == sent[i]) << sizes[i];
}

// The channel does not insist on an object or a "type" outside a chunk sequence; an array is
// returned with its length, and judging it is left to the caller.
TEST_F(MsgReadWriterTest, NonObjectMessagesComeBackForTheCaller) {
  MsgReadWriter channel(kPipeNumber);
  PeerConnection peer = Connected(channel);
  peer.SendMessage(json::array({1, 2}));
  json message;
  EXPECT_GT(channel.ReadMessage(message), 0u);
  EXPECT_EQ(message, json::array({1, 2}));
}

TEST_F(MsgReadWriterTest, MissingPipeGivesUpAtTheLimit) {
  // With no pause between attempts, 0.3 seconds leaves room for the 256 or more attempts that the
  // counter checks at the end need. Attempts are numbered from 1, so the 255th logs 255 and the
  // 256th logs 0.
  MsgReadWriter channel(kPipeNumber, {.limit = std::chrono::duration<double>(0.3),
                                      .pause = std::chrono::milliseconds(0)});
  channel.SetLogPath(log_path_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel.Connect("absent"));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), 0.3);
  EXPECT_LT(took.count(), 3.0);

  const auto lines = ReadLines(log_path_);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Begin connecting...");
  EXPECT_EQ(lines[1], "Count: 1");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3].rfind("Duration: ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" s.  Opened:0 Unable to create a pipe: No such file or directory "
                          "[Error code = 2]. VESK system error code 34: No such file or directory"),
            std::string::npos)
      << lines[3];
  EXPECT_TRUE(HasLine(lines, "Not connecting."));
  // The summary is the next to last line, as one more line follows it. It is checked by its
  // beginning and a fragment because the duration varies.
  const std::string& last = lines[lines.size() - 2];
  EXPECT_EQ(last.rfind("Connect: absent.42 Duration: ", 0), 0u) << last;
  EXPECT_NE(last.find(" s.  Opened:0"), std::string::npos) << last;
  // The 8-bit attempt counter wraps after 255.
  EXPECT_TRUE(HasLine(lines, "Count: 255"));
  EXPECT_TRUE(HasLine(lines, "Count: 0"));
}

// The first attempts fail because nothing listens for 300 ms. Nobody accepts the connection here:
// Connect succeeds as soon as the pipe is listening, and the summary then reads Opened:1 instead
// of Opened:0.
TEST_F(MsgReadWriterTest, LatePipeIsTakenByALaterAttempt) {
  MsgReadWriter channel(kPipeNumber);
  channel.SetLogPath(log_path_);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform_->Listen("late");
  });
  EXPECT_TRUE(channel.Connect("late"));
  late.join();
  const auto lines = ReadLines(log_path_);
  const std::string& last = lines[lines.size() - 2];
  EXPECT_EQ(last.rfind("Connect: late.42 Duration: ", 0), 0u) << last;
  EXPECT_NE(last.find(" s.  Opened:1"), std::string::npos) << last;
}

// Every failed connect says why; one that no later attempt can mend (a
// path longer than a socket's) stops at once rather than at the limit.
TEST_F(MsgReadWriterTest, ConnectFailuresSayWhy) {
  const struct {
    const char* name;
    std::string pipe;
    const char* reason;
    // True where retrying is pointless. Such a case must end within 0.5 seconds, well short of the
    // 2-second limit, while the absent pipe must use up the full limit.
    bool at_once;
  } cases[] = {
      {"path too long for a socket", std::string(200, 'p'), "File name too long", true},
      {"name leaving the directory", "../ctl", "Invalid channel name.", true},
      {"no such pipe", "absent", "No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsgReadWriter channel(kPipeNumber, {.limit = std::chrono::duration<double>(2.0),
                                        .pause = std::chrono::milliseconds(5)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.Connect(c.pipe));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (c.at_once) {
      EXPECT_LT(took.count(), 0.5);
    } else {
      EXPECT_GE(took.count(), 2.0);
    }
    EXPECT_NE(channel.ConnectFailure().find(c.reason), std::string::npos) << channel.ConnectFailure();
  }
  MsgReadWriter channel(kPipeNumber);
  // 200 characters exceed the 108 bytes that a Linux socket address has for its path, whatever the
  // directory. The same channel then connects, which must clear the stored reason; the peer's end
  // is dropped at once, as only that reason is of interest.
  EXPECT_FALSE(channel.Connect(std::string(200, 'p')));
  Connected(channel);
  EXPECT_EQ(channel.ConnectFailure(), "");
}

// A forward slash, a backslash and a bare ".." are each enough for refusal. The time bound shows
// that the name is turned down at once and not retried like a missing pipe.
TEST_F(MsgReadWriterTest, NamesThatLeaveTheDirectoryAreRefused) {
  for (const char* name : {"../ctl", "a/b", "..", "a\\b"}) {
    MsgReadWriter channel(kPipeNumber);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.Connect(name)) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
  }
}

// Only this user's own private directory may hold the platform's pipes:
// through a link, or where others may look or write, nothing is opened,
// though a pipe listens there, and the attempt stops at once.
TEST_F(MsgReadWriterTest, PipeDirectoryMustBePrivate) {
  const struct {
    const char* name;
    mode_t mode;
    bool through_link;
  } cases[] = {
      {"open to everyone", 0777, false},
      {"readable by others", 0755, false},
      {"open and reached by a link", 0777, true},
      {"private but reached by a link", 0700, true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path real =
        std::filesystem::current_path() / ("real" + std::to_string(++run));
    // The platform must be set up while the directory is still private, since its constructor
    // throws on one that is not. The mode is changed afterwards, with chmod, which the umask does
    // not affect.
    FakePlatform listening(real.string(), kPipeNumber);
    listening.Listen("ctl");
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    std::filesystem::path dir = real;
    if (c.through_link) {
      // The link and its target are numbered by case, so each case works on its own pair. The last
      // case keeps the target at 0700, which makes the link the sole ground for refusal.
      dir = std::filesystem::current_path() / ("link" + std::to_string(run));
      std::filesystem::create_directory_symlink(real, dir);
    }
    ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
    MsgReadWriter channel(kPipeNumber);
    channel.SetLogPath(log_path_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.Connect("ctl"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Waits 200 ms for a connection and must get none. This tells a channel that never touched the
    // socket from one that connected first and gave up afterwards.
    EXPECT_FALSE(listening.Accept("ctl", std::chrono::milliseconds(200)).valid());
    bool logged = false;
    for (const auto& line : ReadLines(log_path_))
      logged = logged || line.rfind("Unsafe pipe directory: ", 0) == 0;
    EXPECT_TRUE(logged);
    // The test platform holds itself to the same rule.
    EXPECT_THROW(FakePlatform(dir.string(), kPipeNumber), vesk::SystemError);
  }
}

TEST_F(MsgReadWriterTest, LogRefusesALinkAtItsPath) {
  const std::string target = (std::filesystem::current_path() / "target").string();
  { std::ofstream(target) << "keep\n"; }
  const std::string link = (std::filesystem::current_path() / "linked.log").string();
  std::filesystem::create_symlink(target, link);
  MsgReadWriter channel(kPipeNumber);
  channel.SetLogPath(link);
  channel.Log("must not land");
  // The target must hold exactly its first line: neither the logged text added through the link
  // nor its content truncated by an open. Log itself reports nothing to the caller here.
  EXPECT_EQ(ReadLines(target), std::vector<std::string>{"keep"});
}

}  // namespace
}  // namespace tessaly
