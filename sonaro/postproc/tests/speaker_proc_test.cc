// The speaker check over a linear network whose embedding is W r + b of the
// first row it is fed, so the similarity shows which rows the processor
// chose. Similarities: tools/postproc/make_speaker_fixtures.py (torch's
// cosine similarity).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/speaker_proc.h"
#include "sonaro/postproc/tests/output_path_cases.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// Expected values read from the fixture file. The weights are stored flat, three per output, and
// bound() cuts them into the four rows of the network.
struct speaker_data_t {
  std::vector<float> weight, bias, reference;
  std::map<int, float> similarity;  // by first row
};

// Reading stops at the first token that is not a number or at the end of the line, so a line with
// no values gives an empty vector.
std::vector<float> numbers(std::istringstream& in) {
  std::vector<float> v;
  for (float x; in >> x;) v.push_back(x);
  return v;
}

const speaker_data_t& data() {
  // Parsed once, on first use, and shared by the tests. A file that does not open is reported as a
  // failure and leaves the fields empty.
  static const speaker_data_t d = [] {
    speaker_data_t s;
    std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/speaker_cases.txt");
    EXPECT_TRUE(in.is_open());
    std::string line, word;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      l >> word;
      if (word == "weight") s.weight = numbers(l);
      if (word == "bias") s.bias = numbers(l);
      if (word == "reference") s.reference = numbers(l);
      if (word == "first") {
        int first = 0;
        float sim = 0;
        // The second token is a label; it is read into `word` only to step over it and reach the
        // similarity.
        l >> first >> word >> sim;
        s.similarity[first] = sim;
      }
    }
    return s;
  }();
  return d;
}

// Three features that depend only on the row's position in the stream. The last one, k / 100,
// differs for each k used here, so two rows are never equal: row 85 ends in 0.85 and row 45 in
// 0.45.
std::vector<float> stream_row(int k) {
  return {static_cast<float>(std::sin(0.37 * k)), static_cast<float>(std::cos(0.11 * k)),
          static_cast<float>(k / 100.0)};
}

// `from` is a position in the whole stream, so calls for (0, 150) and (150, 90) yield the same
// rows as one call for (0, 240).
rows_t stream_rows(int from, int count) {
  rows_t rows;
  for (int k = from; k < from + count; ++k) rows.push_back(stream_row(k));
  return rows;
}

// One value per line at the stream's default six significant digits. The test that compares the
// reference file exactly with the data relies on values that survive this rounding.
void write_lines(const std::string& file, const std::vector<float>& values) {
  std::ofstream out(file);
  for (float v : values) out << v << "\n";
}

// By default the one message of a whole file, which ends its input.
std::shared_ptr<decoder_ext_msg_t> phrase(rows_t rows, const std::string& text, float start, float end,
                                          int flags = MSG_END_EMPTY) {
  rec_result_t result;
  rec_hypo_t h;
  h.text = text;
  h.start = start;
  h.end = end;
  // The single word lets a test tell a refused phrase, whose word list is emptied, from one that
  // was passed on.
  h.words.resize(1);
  result.hypotheses.push_back(h);
  // A second, equal hypothesis serves as a control: the processor should change the first one
  // only.
  result.hypotheses.push_back(h);
  return std::make_shared<decoder_ext_msg_t>(flags, result, decoder_trace_t{}, std::move(rows));
}

// The number the processor appended to `text` after `prefix` and a space.
float appended(const std::string& text, const std::string& prefix) {
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(text.rfind(prefix + " ", 0), 0u) << text;
  // Text with nothing after the prefix gives -1, which keeps std::stof from throwing on an empty
  // string and lets the caller's comparison fail instead.
  return text.size() > prefix.size() ? std::stof(text.substr(prefix.size() + 1)) : -1.0f;
}

class SpeakerProc : public nn_test::proc_test_t {
 protected:
  // Builds a model around the given mode and threshold and takes a processor through init, load,
  // check and bind, then clears its buffer. `extra` is pasted straight after the threshold value,
  // so it has to begin with a comma, as in ,"enrol_file":"enrol.txt".
  std::shared_ptr<speaker_proc_t> bound(const std::string& mode, const std::string& threshold,
                                        const std::string& extra = "") {
    std::vector<std::vector<float>> w(4);
    // Output o takes the three weights from index o * 3: output 1 gets weights 3, 4 and 5.
    for (int o = 0; o < 4; ++o) w[o].assign(data().weight.begin() + o * 3, data().weight.begin() + o * 3 + 3);
    model_ = load_model({{"config.json", R"({"pipeline":{"mode":")" + mode +
                                             R"(","processors":{"spk":{"name":"spk","buf_duration":"2.0",)" +
                                             R"("threshold":")" + threshold + "\"" + extra + "}}}}"},
                         {"spk.numpy", nn_test::linear_description(w, data().bias)}});
    auto p = std::make_shared<speaker_proc_t>(model_);
    EXPECT_TRUE(p->init("pipeline/processors/spk/", rec_params_t{}));
    EXPECT_TRUE(p->load_model("", rec_params_t{}));
    EXPECT_TRUE(p->check_model(rec_params_t{}));
    EXPECT_TRUE(p->set_model(rec_params_t{}));
    p->reset();
    return p;
  }
  std::shared_ptr<model_t> model_;
};

// One phrase and its expected outcome. `start` and `end` are in seconds and a row lasts 10 ms, so
// a start of 1.00 means stream row 100.
struct window_case_t {
  const char* what;
  const char* mode;
  const char* threshold;
  int rows;
  float start, end;
  int first;  // stream row the embedding must come from; -1: none
  bool kept;
};

// In STREAM mode the embedding begins 15 rows before the phrase, counted in the trimmed buffer.
// For a start of 0.60 that is 60 - 40 - 15 = 5, and buffer row 5 is stream row 45. With 30 rows
// and a start of 0.05, 5 - 15 = -10 becomes row 0. A start of 5.00 gives 445, beyond the 200
// buffered rows, so nothing can be embedded and the phrase is refused.
TEST_F(SpeakerProc, EmbedsTheRowsOfThePhraseWindow) {
  write_lines("ref_emb.txt", data().reference);
  const window_case_t cases[] = {
      // 240 rows into a 200-row window: 40 dropped; first = 100 - 40 - 15 = 45,
      // buffer row 45 is stream row 85.
      {"phrase inside a trimmed window", "STREAM", "0.75", 240, 1.00f, 1.50f, 85, true},
      {"below the threshold", "STREAM", "0.75", 240, 0.60f, 0.80f, 45, false},
      {"a start before the margin clamps to row 0", "STREAM", "0.1", 30, 0.05f, 0.20f, 0, true},
      {"file mode embeds every row", "FILE", "0.1", 240, 1.00f, 1.50f, 0, true},
      {"a phrase past the buffered rows", "STREAM", "0.1", 240, 5.00f, 5.50f, -1, false},
  };
  for (const window_case_t& c : cases) {
    auto p = bound(c.mode, c.threshold);
    auto msg = phrase(stream_rows(0, c.rows), "hello", c.start, c.end);
    EXPECT_EQ(p->process(msg), msg) << c.what;
    const rec_hypo_t& best = msg->result.hypotheses[0];
    if (c.kept) {
      // The number is printed with six decimals, which alone can shift it by half a millionth; the
      // tolerance leaves room for that and for float arithmetic.
      EXPECT_NEAR(appended(best.text, "hello"), data().similarity.at(c.first), 2e-6) << c.what;
      EXPECT_EQ(best.words.size(), 1u) << c.what;
    } else {
      // A refused phrase stays in the message, but with its text and words emptied.
      EXPECT_EQ(best.text, "") << c.what;
      EXPECT_TRUE(best.words.empty()) << c.what;
    }
    EXPECT_EQ(msg->result.hypotheses[1].text, "hello") << c.what;
    const bool streaming = std::string(c.mode) != "FILE";
    // A buf_duration of 2.0 seconds at 10 ms a row caps the streaming window at 200 rows, while
    // FILE mode keeps all 240.
    EXPECT_EQ(p->rows.size(), static_cast<size_t>(streaming ? std::min(c.rows, 200) : c.rows)) << c.what;
    // dropped_rows is what turns a stream position into a buffer position, so it has to match the
    // rows cut from the front: 240 - 200 = 40.
    EXPECT_EQ(p->dropped_rows, streaming ? std::max(c.rows - 200, 0) : 0) << c.what;
  }
}

TEST_F(SpeakerProc, WindowSlidesAcrossMessages) {
  write_lines("ref_emb.txt", data().reference);
  auto p = bound("STREAM", "0.1");
  // 150 + 90 rows: the window keeps stream rows 40..239, as one message would.
  p->process(phrase(stream_rows(0, 150), "", 0, 0));
  // 150 rows are under the cap of 200, so nothing has been dropped yet. The message's end flag
  // does not clear the buffer either, since the next phrase still needs these rows.
  EXPECT_EQ(p->rows.size(), 150u);
  auto msg = phrase(stream_rows(150, 90), "hello", 1.00f, 1.50f);
  p->process(msg);
  // 150 + 90 - 200 = 40 rows dropped, so the phrase at 1.00 s starts at stream row 85, as in the
  // single-message case.
  EXPECT_EQ(p->dropped_rows, 40);
  EXPECT_NEAR(appended(msg->result.hypotheses[0].text, "hello"), data().similarity.at(85), 2e-6);
  // The count has to go back to zero together with the rows, or the next stream's phrases would be
  // looked up 40 rows too early.
  p->reset();
  EXPECT_TRUE(p->rows.empty());
  EXPECT_EQ(p->dropped_rows, 0);
}

// A file read in blocks is checked once, over all its rows, at the message
// that ends it: the earlier messages pass unscored and enrol nothing.
TEST_F(SpeakerProc, FileInBlocksIsCheckedOnceWhole) {
  write_lines("ref_emb.txt", data().reference);
  // An existing enrolment file is kept and never replaced, so a leftover would both break the
  // checks in the loop and hide a missing write at the end.
  std::filesystem::remove("enrol.txt");
  auto p = bound("FILE", "0.1", R"(,"enrol_file":"enrol.txt")");
  // MSG_DATA marks a block with more to follow, so its text must come back without a number even
  // though it holds a phrase.
  for (int first : {0, 100}) {
    auto msg = phrase(stream_rows(first, 100), "hello", 1.00f, 1.50f, MSG_DATA);
    p->process(msg);
    EXPECT_EQ(msg->result.hypotheses[0].text, "hello") << first;
    EXPECT_FALSE(std::filesystem::exists("enrol.txt")) << first;
  }
  auto last = phrase(stream_rows(200, 40), "hello", 1.00f, 1.50f);
  p->process(last);
  // 100 + 100 + 40 rows: the earlier blocks were stored although they were not scored.
  EXPECT_EQ(p->rows.size(), 240u);
  // Every row of the file, as in one message of 240 rows.
  EXPECT_NEAR(appended(last->result.hypotheses[0].text, "hello"), data().similarity.at(0), 2e-6);
  EXPECT_TRUE(std::filesystem::exists("enrol.txt"));
}

TEST_F(SpeakerProc, RefusesEveryoneWithoutAUsableReference) {
  // In turn: no reference file at all, one with two numbers where the embedding has four, and the
  // proper one.
  const std::vector<std::vector<float>> references = {{}, {0.5f, 0.25f}, data().reference};
  for (size_t i = 0; i < references.size(); ++i) {
    std::filesystem::remove("ref_emb.txt");
    if (!references[i].empty()) write_lines("ref_emb.txt", references[i]);
    auto p = bound("STREAM", "0");  // a threshold of 0 accepts any number
    auto msg = phrase(stream_rows(0, 240), "hello", 1.00f, 1.50f);
    p->process(msg);
    // Only the third reference lets the phrase through. Without a comparable reference there is no
    // similarity, and the processor then refuses even at a threshold of 0.
    EXPECT_EQ(msg->result.hypotheses[0].text.empty(), i < 2) << "reference " << i;
  }
}

TEST_F(SpeakerProc, EnrolsOnlyWhereConfiguredAndNeverOverwrites) {
  write_lines("ref_emb.txt", data().reference);
  {
    auto p = bound("FILE", "0.1");
    // The times of 0 do not matter in FILE mode, which embeds all the rows.
    p->process(phrase(stream_rows(0, 10), "hello", 0, 0));
    std::ifstream ref("ref_emb.txt");
    std::vector<float> kept;
    for (float v; ref >> v;) kept.push_back(v);
    // With no enrol_file configured the run must leave the reference as it was, value for value.
    EXPECT_EQ(kept, data().reference) << "the reference is not an output";
  }
  std::filesystem::remove("enrol.txt");
  auto p = bound("FILE", "0.1", R"(,"enrol_file":"enrol.txt")");
  p->process(phrase(stream_rows(3, 10), "hello", 0, 0));
  ASSERT_TRUE(std::filesystem::exists("enrol.txt"));
  // Both the time stamp and the contents are remembered: the contents alone would not reveal a
  // rewrite with equal text.
  const auto before = std::filesystem::last_write_time("enrol.txt");
  std::string first_text;
  {
    std::ifstream in("enrol.txt");
    std::stringstream s;
    s << in.rdbuf();
    first_text = s.str();
  }
  nn_test::scoped_log_t log;
  // These rows start at 50 and not at 3, so their embedding differs and an overwrite would change
  // the file's text.
  p->process(phrase(stream_rows(50, 10), "again", 0, 0));
  {
    std::ifstream in("enrol.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), first_text);
  }
  EXPECT_EQ(std::filesystem::last_write_time("enrol.txt"), before);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "SPEAKER: enrolment file 'enrol.txt' exists and is kept"));

  // The enrolled embedding, read back as the reference, matches itself.
  std::filesystem::copy_file("enrol.txt", "ref_emb.txt", std::filesystem::copy_options::overwrite_existing);
  // bound() comes after the copy so that the new processor finds the enrolled embedding as its
  // reference.
  auto again = bound("FILE", "0.75");
  auto msg = phrase(stream_rows(3, 10), "hello", 0, 0);
  again->process(msg);
  // The same rows give the same embedding, and the cosine similarity of a vector with itself is 1,
  // well above the 0.75 threshold.
  EXPECT_EQ(msg->result.hypotheses[0].text, "hello 1.000000");
}

TEST_F(SpeakerProc, PassesOtherMessagesAndEmptyStreamingPhrases) {
  write_lines("ref_emb.txt", data().reference);
  auto p = bound("STREAM", "0.1");
  rec_result_t result;
  result.hypotheses.resize(1);
  result.hypotheses[0].text = "plain";
  // A plain decoder_msg_t carries no feature rows, so there is nothing to buffer or check and the
  // same object comes back unchanged.
  auto plain = std::make_shared<decoder_msg_t>(0, result, decoder_trace_t{});
  EXPECT_EQ(p->process(plain), plain);
  EXPECT_EQ(plain->result.hypotheses[0].text, "plain");
  EXPECT_TRUE(p->rows.empty());
  auto empty = phrase(stream_rows(0, 20), "", 0.1f, 0.2f);
  p->process(empty);
  EXPECT_EQ(empty->result.hypotheses[0].text, "");
  // The word count tells the two empty results apart: a refused phrase loses its words, while one
  // that arrived without text keeps them.
  EXPECT_EQ(empty->result.hypotheses[0].words.size(), 1u) << "returned as it came";
  // The width comes from the bound network, which takes the three features of stream_row().
  EXPECT_EQ(p->input_size(), 3);
  EXPECT_EQ(p->describe(), "speaker(_spk:0)");
}

TEST_F(SpeakerProc, MissingNetworkFailsBinding) {
  // The archive holds only the configuration, with no network for the name "none". init() reads
  // settings and still succeeds; the absence shows up in check_model() and set_model().
  model_ = load_model({{"config.json", R"({"pipeline":{"processors":{"spk":{"name":"none"}}}})"}});
  speaker_proc_t p(model_);
  ASSERT_TRUE(p.init("pipeline/processors/spk/", rec_params_t{}));
  EXPECT_FALSE(p.check_model(rec_params_t{}));
  EXPECT_FALSE(p.set_model(rec_params_t{}));
  // With no network bound there is no width to report, and -1 stands for that.
  EXPECT_EQ(p.input_size(), -1);
}

// A buffer length past an hour either way is refused; a negative one keeps
// no rows.
TEST_F(SpeakerProc, RefusesABufferLengthOfNoRowCount) {
  // The limits themselves are accepted: 3600 and -3600 pass, 3600.5 is refused.
  const struct {
    const char* seconds;
    bool taken;
  } cases[] = {{"2.0", true},          {"-1", true},           {"3600", true},          {"-3600", true},
               {"3600.5", false},      {"20000000", false},    {"30000000000", false},  {"-30000000000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    model_ = load_model({{"config.json", std::string(R"({"pipeline":{"processors":{"spk":{"name":"spk","buf_duration":")") +
                                             c.seconds + "\"}}}}"}});
    speaker_proc_t p(model_);
    if (c.taken) {
      EXPECT_TRUE(p.init("pipeline/processors/spk/", rec_params_t{}));
      continue;
    }
    try {
      p.init("pipeline/processors/spk/", rec_params_t{});
      ADD_FAILURE() << "taken";
    } catch (const runtime_exception& e) {
      // The error has to quote the setting as the configuration wrote it, so that the faulty entry
      // can be found.
      EXPECT_NE(std::string(e.what()).find("buf_duration\": \"" + std::string(c.seconds) + "\""), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("is outside -3600 .. 3600"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

// The enrolment file is an output like the aligner's: inside the working
// directory, or refused with a line when the processor is set up.
TEST_F(SpeakerProc, RefusesEnrolmentPathsOutsideTheWorkingDirectory) {
  write_lines("ref_emb.txt", data().reference);
  // The folder has to exist so that the third path climbs out through a real directory: down into
  // "sub", then up twice.
  std::filesystem::create_directory("sub");
  const postproc_test::outside_links_t outside;
  std::vector<std::string> files = {"/tmp/enrol-escape.txt", "../escape.txt", "sub/../../escape.txt"};
  for (const std::string& link : outside.paths()) files.push_back(link);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // The model is built here and not through bound(), which expects init() to succeed.
    std::vector<std::vector<float>> w(4);
    for (int o = 0; o < 4; ++o) w[o].assign(data().weight.begin() + o * 3, data().weight.begin() + o * 3 + 3);
    auto m = load_model({{"config.json", R"({"pipeline":{"mode":"FILE","processors":{"spk":{"name":"spk",)"
                                         R"("enrol_file":")" + file + "\"}}}}"},
                         {"spk.numpy", nn_test::linear_description(w, data().bias)}});
    speaker_proc_t p(m);
    // Created after the model is loaded and just before init(), so the exact comparison below sees
    // the lines of the set-up alone.
    const postproc_test::error_lines_t errors;
    EXPECT_FALSE(p.init("pipeline/processors/spk/", rec_params_t{}));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"SPEAKER: enrolment file '" + file +
                                                       "' must be a relative path inside the working directory"});
  }
  // Being refused is not enough; nothing may have been created or written at those places on the
  // way.
  EXPECT_FALSE(outside.written());
  EXPECT_FALSE(std::filesystem::exists("/tmp/enrol-escape.txt"));
}

// An enrolment that cannot be written whole fails its task and leaves no
// file, so that the next run does not keep a cut-short one as "exists".
TEST_F(SpeakerProc, AnEnrolmentThatCannotBeWrittenFailsAndLeavesNothing) {
  write_lines("ref_emb.txt", data().reference);
  // Its folder removed after the set-up.
  std::filesystem::create_directory("gone");
  // The folder is present while the processor is set up and gone before process(), so the failure
  // comes from the write and not from the path check.
  auto p = bound("FILE", "0.1", R"(,"enrol_file":"gone/enrol.txt")");
  std::filesystem::remove_all("gone");
  try {
    p->process(phrase(stream_rows(3, 10), "hello", 0, 0));
    ADD_FAILURE() << "no failure";
  } catch (const runtime_exception& e) {
    EXPECT_STREQ(e.what(), "SPEAKER: enrolment cannot write 'gone/enrol.txt': No such file or directory");
  }
  // The failed write must not bring the folder back.
  EXPECT_FALSE(std::filesystem::exists("gone"));

  // A disk that fills while it is written: the file size limit stands in.
  auto full = bound("FILE", "0.1", R"(,"enrol_file":"enrol.txt")");
  std::filesystem::remove("enrol.txt");
  // Runs in the child process of EXPECT_EXIT, because the signal setting and the size limit hold
  // for a whole process and would otherwise affect the tests that follow. With SIGXFSZ ignored, a
  // write past the limit returns the error "File too large" where it would otherwise end the
  // process.
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 8 bytes. The hard limit stays unlimited so that the soft one
    // can be raised again below.
    rlimit limit{8, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      full->process(phrase(stream_rows(3, 10), "hello", 0, 0));
    } catch (const runtime_exception& e) {
      // Lifted before printing, since the captured stderr may itself be a file and the message
      // would be cut off at 8 bytes.
      limit.rlim_cur = RLIM_INFINITY;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::fprintf(stderr, "%s\n", e.what());
      // The exit code carries the result: 0 for an error that left no file, 2 for a cut-short file
      // left behind, and 1 below if process() did not throw.
      std::_Exit(std::filesystem::exists("enrol.txt") ? 2 : 0);
    }
    std::_Exit(1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "SPEAKER: enrolment cannot write 'enrol.txt': File too large");
}

}  // namespace
}  // namespace sonaro
