/*
 * Drives the processor that turns a WAV file or a sample buffer into messages of one row of
 * samples each. Files are written with chosen header fields, then go through init, set_task and
 * start_task in that order, and process is called until the end message arrives. Start codes,
 * message flags, sample values and captured log lines are all compared. The log handler is global,
 * so the fixture installs its own for each test and takes it out afterwards.
 */
#include "sonaro/frontend/pcm_proc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/frontend/tests/wav_writer.h"

namespace sonaro {
namespace {

using testing::wav_bytes;
using testing::wav_spec_t;
using testing::write_file;

// Keeps each logged line, so that a test can look for part of a message without knowing the whole
// text.
struct captured_log_t : internal_log_handler_t {
  std::vector<std::string> lines;
  void log(int, std::string text) override { lines.push_back(std::move(text)); }
  bool has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  // Dividing by 4 also keeps the values within 16 bits: the longest ramp here has 96000 entries
  // and ends at 23999, where the plain index would wrap.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i / 4);  // frame index readable
  return v;
}

class PcmProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<captured_log_t>();
    log_t::instance().set_handler(log_);
    // Two rates are configured, and two settings blocks that bound a message: "small" allows 32000
    // frames, 2 s at 16 kHz, and "none" holds a size that must be refused.
    const std::string path = testing::make_archive(
        "m.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000, "rate2": 48000,
                                     "processors": {"small": {"size": 32000}, "none": {"size": 0}}})"}});
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
  }
  // The logger outlives the test, so the capturing handler is taken out again.
  void TearDown() override { log_t::instance().set_handler(nullptr); }

  // Starts a file task on `marked_path`; answers start_task's code.
  int start(pcm_proc_t& pcm, const std::string& marked_path, const std::string& prefix = "processors/pcm/") {
    // The prefix picks the settings block, and so the block size, before the task is given and
    // started.
    pcm.init(prefix, {});
    pcm.set_task(std::make_shared<file_task_t>(1, marked_path, ""));
    return pcm.start_task();
  }
  // One call to process yields one message, whose single row holds all its samples. A message
  // without samples still carries one row, an empty one.
  std::vector<float> deliver(pcm_proc_t& pcm, int expected_flags = MSG_END) {
    auto m = std::dynamic_pointer_cast<feat_msg_t>(pcm.process(nullptr));
    EXPECT_TRUE(m);
    EXPECT_EQ(m->flags, expected_flags);
    EXPECT_EQ(m->rows.size(), 1u);
    return m->rows.empty() ? std::vector<float>{} : m->rows[0];
  }
  std::string file(const std::string& name, const wav_spec_t& spec, const std::vector<int16_t>& s) {
    return write_file((std::filesystem::current_path() / name).string(), wav_bytes(spec, s));
  }

  std::shared_ptr<captured_log_t> log_;
  std::shared_ptr<model_t> model_;
};

TEST_F(PcmProcTest, ChunkWalkFindsDataAfterListAndSkipsPadBytes) {
  wav_spec_t spec;
  // Seven bytes of LIST data are followed by a pad byte; a walk that stepped by 7 alone would read
  // the next chunk's header one byte early. The two bytes of "junk" need no pad.
  spec.chunks_before_data = {{"LIST", std::string(7, 'x')}, {"junk", "ab"}};  // odd size: pad byte
  spec.chunks_after_data = {{"LIST", "trailing metadata"}};
  pcm_proc_t pcm(model_);
  ASSERT_EQ(start(pcm, file("a.wav", spec, {0, 1, -1, 32767, -32768})), 0);
  EXPECT_EQ(deliver(pcm), (std::vector<float>{0, 1, -1, 32767, -32768}));
  // The samples arrive with MSG_END, and a further call gives an empty end message, not the
  // samples again.
  EXPECT_EQ(deliver(pcm, MSG_END_EMPTY), std::vector<float>{});
}

TEST_F(PcmProcTest, StereoAveragesTowardZero) {
  wav_spec_t spec;
  spec.channels = 2;
  pcm_proc_t pcm(model_);
  ASSERT_EQ(start(pcm, file("s.wav", spec, {1, 2, -1, -2, -3, 0, 100, 200})), 0);
  // Each pair is summed and halved with the fraction dropped: 1 and 2 give 1, and -1 and -2 give
  // -1 where rounding down would give -2.
  EXPECT_EQ(deliver(pcm), (std::vector<float>{1, -1, -1, 150}));
}

TEST_F(PcmProcTest, RatesAndMarks) {
  wav_spec_t spec;
  spec.rate = 48000;
  pcm_proc_t pcm(model_);
  ASSERT_EQ(start(pcm, file("r48.wav", spec, ramp(480))), 0);  // accepted through "rate2"
  EXPECT_EQ(deliver(pcm).size(), 480u);

  spec.rate = 8000;
  // 8000 matches neither configured rate, so the start fails with -4.
  EXPECT_EQ(start(pcm, file("r8.wav", spec, ramp(80))), -4);
  EXPECT_TRUE(log_->has("Sample rate mismatch"));

  const std::string five_s = file("five.wav", wav_spec_t{}, ramp(5 * 16000));
  // Marks are seconds, start then end, and the ramp gives a first value of start x 16000 / 4: "#2"
  // begins at frame 32000, value 8000, and leaves 3 s. With three marks the result is again 3 s
  // from second 2, so neither 3 nor 4 acts as the end.
  struct { std::string suffix; size_t frames; float first; } cases[] = {
      {"#2", 3 * 16000, 8000}, {"#2#3", 16000, 8000}, {"#2#3#4", 3 * 16000, 8000},
      {"#3#2", 0, 0},  // an end before the start selects nothing
      {"#1#99", 4 * 16000, 4000},
      // Marks far past the file (beyond 64-bit frame counts) read to its end.
      {"#0#" + std::string(30, '9'), 5 * 16000, 0},
      {"#1#" + std::string(45, '9'), 4 * 16000, 4000},  // beyond float: infinite
  };
  for (const auto& c : cases) {
    ASSERT_EQ(start(pcm, five_s + c.suffix), 0) << c.suffix;
    const auto s = deliver(pcm);
    EXPECT_EQ(s.size(), c.frames) << c.suffix;
    // An empty selection has no first sample to compare.
    if (!s.empty()) {
      EXPECT_EQ(s[0], c.first) << c.suffix;
    }
  }
  // A start past the end is treated differently from an end past it: the mark is dropped with a
  // log line and the whole file is read.
  ASSERT_EQ(start(pcm, five_s + "#9"), 0);
  EXPECT_TRUE(log_->has("Start time mark is bigger than file duration. Using start as 0."));
  EXPECT_EQ(deliver(pcm).size(), 5u * 16000);
}

// Callers (and the fuzz target) tell this documented error from a fault.
TEST_F(PcmProcTest, MarkThatIsNoNumberThrowsTheConversionError) {
  const std::string wav = file("marked.wav", wav_spec_t{}, ramp(160));
  pcm_proc_t pcm(model_);
  // The number format is narrow: letters, an exponent, a second point and a decimal comma are each
  // refused, in the start mark as well as the end mark.
  for (const std::string suffix : {"#x", "#1#2e3", "#0.5.1", "#1,5"}) {
    try {
      start(pcm, wav + suffix);
      ADD_FAILURE() << suffix << ": no exception";
    } catch (const runtime_exception& e) {
      // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
      // rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot convert string to float: ", 0), 0u) << suffix << ": " << e.what();
    }
  }
  // The same processor is used again on purpose, to show that the exception leaves it able to
  // start another task.
  ASSERT_EQ(start(pcm, wav + "#0"), 0);  // the next task reads its file
  EXPECT_EQ(deliver(pcm).size(), 160u);
}

// "size" bounds one message, not the file: a longer file comes whole, in
// blocks of at most that many frames, and marks past the first block count.
TEST_F(PcmProcTest, FilesLongerThanTheSizeComeInBlocks) {
  pcm_proc_t pcm(model_);
  ASSERT_EQ(start(pcm, file("cap.wav", wav_spec_t{}, ramp(32000)), "processors/small/"), 0);
  // A file of exactly the block size comes as one message that already has the end flag, not as a
  // data message with an empty end after it.
  EXPECT_EQ(deliver(pcm).size(), 32000u);
  EXPECT_EQ(deliver(pcm, MSG_END_EMPTY), std::vector<float>{});

  // 5 s at 16 kHz against blocks of 2 s; the ramp reads frame / 4.
  const std::string five_s = file("five_blocks.wav", wav_spec_t{}, ramp(5 * 16000));
  // The size counts frames, not samples: 3 s of stereo are 96000 samples but 48000 frames, hence
  // blocks of 32000 and 16000.
  wav_spec_t stereo;
  stereo.channels = 2;
  const std::string stereo_three_s = file("three_stereo.wav", stereo, ramp(2 * 3 * 16000));
  // The blocks follow from the marked span: "#1#4.5" covers 3.5 s or 56000 frames, which is 32000
  // and then 24000. "#4.5" starts at frame 72000, where the ramp reads 18000.
  struct { std::string path; std::vector<size_t> blocks; float first; } cases[] = {
      {five_s, {32000, 32000, 16000}, 0},
      {five_s + "#4.5", {8000}, 18000},               // past the first block: not restarted at 0
      {five_s + "#1#4.5", {32000, 24000}, 4000},
      {five_s + "#2#4", {32000}, 8000},               // exactly one block
      {stereo_three_s, {32000, 16000}, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(start(pcm, c.path, "processors/small/"), 0) << c.path;
    std::vector<float> all;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      // Only the last block may carry MSG_END; the ones before it are plain data.
      const std::vector<float> block = deliver(pcm, b + 1 < c.blocks.size() ? MSG_DATA : MSG_END);
      EXPECT_EQ(block.size(), c.blocks[b]) << c.path << " block " << b;
      all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(deliver(pcm, MSG_END_EMPTY), std::vector<float>{}) << c.path;
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], c.first) << c.path;
    // In order and none skipped or repeated at a block's edge.
    size_t breaks = 0;
    // Neighbouring frames of the ramp are equal or differ by 1, in stereo too, since both channels
    // of a frame hold the same value. A larger step or a fall marks lost or repeated frames.
    for (size_t i = 1; i < all.size(); ++i) breaks += all[i] - all[i - 1] > 1 || all[i] < all[i - 1];
    EXPECT_EQ(breaks, 0u) << c.path;
  }
  EXPECT_FALSE(log_->has("File size > max size"));
  EXPECT_FALSE(log_->has("Start time mark is bigger"));

  // A size of no frames would make blocks that never end the file.
  pcm_proc_t none(model_);
  try {
    // The refusal comes from init, before a task exists.
    none.init("processors/none/", {});
    ADD_FAILURE() << "a size of 0 was taken";
  } catch (const runtime_exception& e) {
    EXPECT_STREQ(e.what(), "\"processors/none/size\": \"0\" is outside 1 .. 2147483647, what this processor can use");
  }
}

TEST_F(PcmProcTest, RefusedFiles) {
  const std::string dir = std::filesystem::current_path().string() + "/";
  const std::string good = wav_bytes(wav_spec_t{}, ramp(10));
  // Each of these headers departs from the default in one field only, so a refusal can be put down
  // to that field.
  wav_spec_t rifx, float_format, three, eight, twenty_four;
  rifx.riff = false;
  float_format.format = 3;
  three.channels = 3;
  eight.bits = 8;
  twenty_four.bits = 24;
  // "short.wav" stops one byte before the 44-byte header is complete and gives -8, unlike the
  // format faults with -4. "nodata.wav" loses its data chunk header and gets a LIST chunk that
  // claims 64 bytes but has 3, so the walk runs out of file. The explicit length 4 keeps the zero
  // bytes of that size field.
  struct { std::string name; std::string bytes; int code; const char* message; } cases[] = {
      {"short.wav", good.substr(0, 43), -8, "File reading error: '"},
      {"rifx.wav", wav_bytes(rifx, ramp(10)), -4, "Unrecognized WAV format: '"},
      {"float.wav", wav_bytes(float_format, ramp(10)), -4, "Unrecognized WAV format: '"},
      {"three.wav", wav_bytes(three, ramp(9)), -4, nullptr},
      {"eight.wav", wav_bytes(eight, ramp(10)), -4, "Unrecognized WAV format: '"},
      {"twentyfour.wav", wav_bytes(twenty_four, ramp(10)), -4, "Unrecognized WAV format: '"},
      {"nodata.wav", good.substr(0, 44 - 8) + "LIST" + std::string("\x40\0\0\0", 4) + "abc", -4,
       "Unrecognized WAV format: '"},
  };
  for (const auto& c : cases) {
    // Old lines are dropped so that a message from an earlier case cannot satisfy this one.
    log_->lines.clear();
    pcm_proc_t pcm(model_);
    EXPECT_EQ(start(pcm, write_file(dir + c.name, c.bytes)), c.code) << c.name;
    if (c.message) {
      EXPECT_TRUE(log_->has(c.message)) << c.name;
    }
    EXPECT_EQ(pcm.process(nullptr)->flags, MSG_ERROR) << c.name;  // no file left open
  }
  pcm_proc_t pcm(model_);
  EXPECT_EQ(start(pcm, dir + "absent.wav"), -3);
  EXPECT_TRUE(log_->has("File not found:" + dir + "absent.wav"));
}

TEST_F(PcmProcTest, BufferTaskFlags) {
  pcm_proc_t pcm(model_);
  pcm.init("processors/pcm/", {});
  std::vector<float> samples;
  bool final = false;
  // The task works on the caller's own buffer and flag through pointers, so the test feeds the
  // running task by changing these two variables, which must outlive it.
  pcm.set_task(std::make_shared<buf_task_t>(1, &samples, &final, ""));
  ASSERT_EQ(pcm.start_task(), 0);
  // An empty buffer that is not final means "nothing yet" and does not end the stream.
  EXPECT_EQ(deliver(pcm, MSG_NO_DATA), std::vector<float>{});
  samples = {1.5f, -2.0f};
  EXPECT_EQ(deliver(pcm, MSG_DATA), (std::vector<float>{1.5f, -2.0f}));
  // Delivery empties the caller's buffer, so the same samples are not sent twice.
  EXPECT_TRUE(samples.empty());
  samples = {3};
  final = true;
  // With the final flag set, the remaining samples and the end travel in one message; the empty
  // end comes only on the call after.
  EXPECT_EQ(deliver(pcm, MSG_END), std::vector<float>{3});
  EXPECT_EQ(deliver(pcm, MSG_END_EMPTY), std::vector<float>{});
  EXPECT_EQ(pcm.describe(), "wav(file size)");
  EXPECT_EQ(pcm.input_size(), 1);
}

TEST_F(PcmProcTest, UnsupportedTaskKind) {
  pcm_proc_t pcm(model_);
  // A feature task is neither a file nor a buffer of samples. It is turned down at start_task, not
  // at set_task.
  pcm.set_task(std::make_shared<feat_task_t>());
  EXPECT_EQ(pcm.start_task(), -1);
  EXPECT_TRUE(log_->has("Pipeline task type is not supported"));
}

}  // namespace
}  // namespace sonaro
