// The kolvar-synth tool over the tiny test voice (tests/data/tiny, whose
// alphabet is a blank, a..z and , ? ! +): what it writes, what it warns
// about and when it writes nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kTiny = std::string(SONARO_TEST_DATA_DIR) + "/tiny";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ToolRun run_tool(const std::string& args) {
  const std::string command = std::string(KOLVAR_SYNTH_PATH) + " " + args + " >tool.out 2>tool.err";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("tool.out"), slurp("tool.err")};
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST(KolvarSynth, WritesFloatWavAtTheVoiceRateAndWarnsOfEachPartLeftOut) {
  const ToolRun r = run_tool(kTiny + " 'hello BIG world 42' out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* part : {"\"BIG\"", "\"42\""}) {
    EXPECT_NE(r.err.find(std::string("warning: the voice in ") + kTiny + " cannot say " + part + "; it is left out"),
              std::string::npos)
        << r.err;
  }
  const std::string wav = slurp("out.wav");
  ASSERT_GT(wav.size(), 58u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav[20] | wav[21] << 8, 3);  // IEEE float
  EXPECT_EQ(le32(wav, 24), 22050u);
  EXPECT_EQ(le32(wav, 54), wav.size() - 58);  // data: 4 bytes per sample
  EXPECT_NE(r.out.find(std::to_string((wav.size() - 58) / 4) + " samples at 22050 Hz written to out.wav"),
            std::string::npos)
      << r.out;
}

// What the tool echoes of its arguments goes to a terminal: control
// characters come out escaped, never raw.
TEST(KolvarSynth, EchoedControlCharactersAreEscaped) {
  struct Case { const char* args; const char* expected; };
  const Case cases[] = {
      {" \"$(printf 'hello \\033[31;1HBIG\\007 world')\" esc.wav", "cannot say \"\\x1B[31;1HBIG\\x07\"; it is left out"},
      {" \"$(printf 'hello \\302\\233BIG world')\" esc.wav", "cannot say \"\\u009BBIG\"; it is left out"},
      {" \"$(printf 'hello X\\tY\\rZ world')\" esc.wav", "cannot say \"X\\tY\\rZ\""},
      {" abc esc.wav \"$(printf 'x\\033]0;t\\007')\"", "too many arguments, from 'x\\x1B]0;t\\x07' on"},
      // An overlong spelling of the C1 control U+009B is no character either.
      {" abc esc.wav \"$(printf 'x\\340\\202\\233')\"", "too many arguments, from 'x\\xE0\\x82\\x9B' on"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(kTiny + c.args);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.args;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << c.args;
  }
}

TEST(KolvarSynth, NothingToSayWritesNoFile) {
  for (const char* text : {"''", "'HELLO 123'"}) {
    fs::remove("none.wav");
    const ToolRun r = run_tool(kTiny + " " + text + " none.wav");
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_NE(r.err.find("nothing in the text can be said by the voice in " + kTiny + "; none.wav is not written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists("none.wav")) << text;
  }
}

TEST(KolvarSynth, HelpExplainsTheArgumentsAndTheOutput) {
  const ToolRun r = run_tool("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"usage: kolvar-synth MODEL_DIR TEXT OUT.wav", "32-bit float samples",
                           "sox OUT.wav -r 16000 OUT-16k.wav"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  }
  EXPECT_EQ(run_tool(kTiny + " only-two").status, 2);
}

// A WAV that cannot be written whole, on a full device or a disk that fills
// (the file size limit stands in), fails with one line naming it, and an
// older file of the name stays as it was, alone: a cut-short WAV's header
// would claim more samples than it holds. Results that cannot reach
// standard output fail the run too.
TEST(KolvarSynth, AnOutputThatCannotBeWrittenWholeFailsAndLeavesTheOlderFile) {
  const struct {
    const char* limit;
    std::string out, sink, line;
    std::vector<std::string> left;  // in out/ afterwards
  } cases[] = {
      {"", "/dev/full", "tool.out", "kolvar-synth: cannot write /dev/full: No space left on device\n", {"x.wav"}},
      {"prlimit --fsize=300 --", "out/x.wav", "tool.out", "kolvar-synth: cannot write out/x.wav: File too large\n",
       {"x.wav"}},
      {"", "out/y.wav", "/dev/full", "kolvar-synth: cannot write to standard output: No space left on device\n",
       {"x.wav", "y.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    fs::remove_all("out");
    fs::create_directory("out");
    std::ofstream("out/x.wav") << "older";
    // Standard error through a pipe, which the limit does not cut short.
    const std::string command = std::string("bash -c 'trap \"\" XFSZ; ") + c.limit + " " + KOLVAR_SYNTH_PATH + " " +
                                kTiny + " abc " + c.out + " >" + c.sink +
                                " 2> >(cat >tool.err); status=$?; wait $!; exit $status'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(slurp("tool.err"), c.line);
    EXPECT_EQ(slurp("out/x.wav"), "older");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("out")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

// The library's messages name no file: the tool adds the voice directory.
TEST(KolvarSynth, ErrorsNameTheVoiceDirectory) {
  fs::remove_all("broken");
  fs::copy(kTiny, "broken", fs::copy_options::recursive);
  std::ofstream("broken/acoustic/model.safetensors", std::ios::binary) << "garbage";
  const ToolRun broken = run_tool("broken 'abc' x.wav");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("kolvar-synth: cannot load the voice in broken: "), std::string::npos) << broken.err;
  const ToolRun missing = run_tool("no-such-voice 'abc' x.wav");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("kolvar-synth: the voice directory no-such-voice does not exist\n"), std::string::npos)
      << missing.err;
  const ToolRun unwritable = run_tool(kTiny + " 'abc' no-such-dir/x.wav");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("kolvar-synth: cannot write no-such-dir/x.wav"), std::string::npos) << unwritable.err;
}

// A voice that does not load is named with the file at fault and why.
TEST(KolvarSynth, LoadErrorsNameTheFileAndTheCause) {
  const std::string vocoder_weights = slurp(kTiny + "/vocoder/model.safetensors");
  ASSERT_GT(vocoder_weights.size(), 100u);
  const struct {
    const char* file;  // in the voice directory; empty: the directory is empty
    std::string content;  // null file or empty content: the file is removed
    std::string cause;
  } cases[] = {
      {"vocoder/model.safetensors", vocoder_weights.substr(0, vocoder_weights.size() / 2),
       "vocoder/model.safetensors: Invalid model header: the file ends before the data its header describes.\n"},
      {"config.json", "{\"name\": ", "config.json is not valid JSON: parse error at line 1, column 10"},
      {"vocoder/config.json", "[1,", "vocoder/config.json is not valid JSON: parse error"},
      {"acoustic/config.json", "", "acoustic/config.json does not exist\n"},
      {"", "", "config.json does not exist\n"},  // the directory is there, empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    fs::remove_all("voice");
    fs::create_directory("voice");
    if (*c.file) {
      fs::remove("voice");
      fs::copy(kTiny, "voice", fs::copy_options::recursive);
      if (c.content.empty()) {
        fs::remove(std::string("voice/") + c.file);
      } else {
        std::ofstream(std::string("voice/") + c.file, std::ios::binary | std::ios::trunc) << c.content;
      }
    }
    const ToolRun r = run_tool("voice 'abc' x.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kolvar-synth: cannot load the voice in voice: " + c.cause), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("x.wav"));
  }
}

}  // namespace
