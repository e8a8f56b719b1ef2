// Runs the platform-host program as a user would and checks its exit status
// and messages on the paths that need no trained model.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/tests/wav_test_file.h"
#include "sonaro/core/tests/archive_fixture.h"

namespace {

using namespace platform_host_test;

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

HostRun run_host(const std::string& args) {
  const std::string command =
      std::string(PLATFORM_HOST_PATH) + " " + args + " >host.out 2>host.err";
  const int raw = std::system(command.c_str());
  HostRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp("host.out");
  r.err = slurp("host.err");
  return r;
}

std::string recognize(const std::string& component, const std::string& model,
                      const std::string& wavs) {
  return "recognize --component " + component + " --model " + model + " " + wavs;
}

class PlatformHost : public ::testing::Test {
 protected:
  void SetUp() override {
    WavSpec speech;
    speech.samples.assign(8000, 100);
    write_wav("good.wav", speech);
  }
};

TEST_F(PlatformHost, HelpExplainsTheFileTaskOption) {
  const HostRun r = run_host("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--file-task"), std::string::npos);
  EXPECT_NE(r.out.find("the component interface has no file task"), std::string::npos);
}

TEST_F(PlatformHost, BadCommandLinesExitWithTwo) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "usage: platform-host recognize"},
      {"transcribe good.wav", "unknown command 'transcribe'"},
      {"recognize --model m good.wav", "--component is required"},
      {"recognize --component c --model m --workers -1 good.wav",
       "--workers needs a positive whole number"},
      {"recognize --component c --model m --workers 257 good.wav", "--workers takes at most 256"},
      {"recognize --component c --model m --params '{\"beam\": 1e400}' good.wav",
       "is beyond the range of a double"},
  };
  for (const auto& [args, message] : cases) {
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

TEST_F(PlatformHost, MissingLibraryIsReported) {
  const HostRun r = run_host(recognize("./no-such-component.so", "model.zarc", "good.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("platform-host: the component library ./no-such-component.so does not exist\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(PlatformHost, LibraryWithoutEntryPointIsReported) {
  // The allocator library loads but is no component.
  const std::string nimbra =
      std::string(SONARO_BINARY_DIR) + "/lib/libnimbra.so";
  const HostRun r = run_host(recognize(nimbra, "model.zarc", "good.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no VORB_Main"), std::string::npos) << r.err;
}

TEST_F(PlatformHost, MissingModelGivesTheInitializeStatusAndTheEngineLog) {
  const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, "no-such-model.zarc", "good.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("initialize with model no-such-model.zarc failed with status 6 (model or "
                       "component missing or not loadable)"),
            std::string::npos)
      << r.err;
  // The engine's lines came through the component's log handler.
  EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no-such-model.zarc"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// A configuration of a few kilobytes of archive that unpacks beyond the
// 4 MiB a configuration may have: the engine and the host's own diagnosis
// both stop there and name it.
TEST_F(PlatformHost, AConfigurationAboveItsLimitIsNamedByEngineAndHost) {
  const std::string model = sonaro::testing::make_archive(
      "big-config.zarc", {{"config.json", R"({"version": "v.1.0.0"})" + std::string(std::size_t{5} << 20, ' ')}});
  ASSERT_FALSE(model.empty());
  const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, model, "good.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Model file 'config.json' has 5242902 bytes, more than the 4194304 bytes allowed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the model archive " + model + ": config.json is larger than the 4194304 bytes a "
                       "configuration may have"),
            std::string::npos)
      << r.err;
  // The configuration is there: nothing says it is missing.
  EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ERROR: ", r.err.find("ERROR: ") + 1), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(PlatformHost, TheLegacyLibraryTakesTheModelThatTheCurrentOneRefuses) {
  const std::string model = sonaro::testing::make_archive(
      "old.zarc", {{"config.json", R"({"version": "v.0.5.0", "components": {"base": {}},
                                       "pipeline": {"mode": "FILE"}, "streamer_pipeline": {"mode": "STREAM"}})"}});
  ASSERT_FALSE(model.empty());
  const HostRun current = run_host(recognize(SORVIK1_LIBRARY_PATH, model, "good.wav"));
  EXPECT_EQ(current.status, 1);
  EXPECT_NE(current.err.find("failed with status 13 (legacy model)"), std::string::npos) << current.err;

  // The legacy engine loads it and binds its pipeline for the task, which
  // has no processor to recognise with: the task fails on the engine's pool.
  const HostRun legacy = run_host(recognize(SORVIK0_LIBRARY_PATH, model, "-v good.wav"));
  EXPECT_EQ(legacy.status, 1);
  EXPECT_NE(legacy.err.find("Sonaro ASR Library v.0.11.6"), std::string::npos) << legacy.err;
  EXPECT_EQ(legacy.err.find("initialize with model"), std::string::npos) << legacy.err;
  EXPECT_NE(legacy.err.find("Bind pipeline/AM/LM: pipeline/base/base"), std::string::npos) << legacy.err;
  EXPECT_NE(legacy.err.find("ERROR: Incorrect library using. Please check params and config: Pipeline not init"),
            std::string::npos)
      << legacy.err;
}

TEST_F(PlatformHost, MissingModelThroughTheLegacyLibrary) {
  const HostRun r = run_host(recognize(SORVIK0_LIBRARY_PATH, "no-such-model.zarc", "good.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("initialize with model no-such-model.zarc failed with status 6"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

const std::string kModels = std::string(SONARO_SOURCE_DIR) + "/models";
const std::string kNumbers = kModels + "/numbers-ru/numbers.zarc";

// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// Bad files among good ones, the last one too: each is named once with its
// defect, every good file still gets the results it gets alone, and the
// status says that something failed.
TEST_F(PlatformHost, BadFilesInABatchAreEachReportedAndTheOthersRecognised) {
  const std::string test = kModels + "/numbers-ru/test/";
  const std::string good = test + "te00000.wav " + test + "te00020.wav";
  const HostRun clean = run_host(recognize(SORVIK1_LIBRARY_PATH, kNumbers, good));
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(lines_with(clean.out, "\"final\":true").size(), 2u) << clean.out;

  write_wav("stereo.wav", WavSpec{.channels = 2, .samples = {1, 2}});
  write_wav("stereo8k.wav", WavSpec{.channels = 2, .rate = 8000, .samples = {1, 2}});
  write_file("noise.wav", "not audio at all");
  std::filesystem::create_directory("folder.wav");
  const std::pair<const char*, const char*> bad[] = {
      {"stereo.wav", "stereo.wav: 2 channels, expected mono; sox makes a mono file: sox stereo.wav -c 1 <out.wav>"},
      {"stereo8k.wav",
       "stereo8k.wav: 2 channels, expected mono; sox makes a mono file: sox stereo8k.wav -c 1 -r 16000 <out.wav>"},
      {"noise.wav", "noise.wav: not a RIFF/WAVE file"},
      {"folder.wav", "folder.wav: is a directory, not a WAV file"},
      {"absent.wav", "absent.wav: does not exist"},
  };
  const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, kNumbers,
                                       test + "te00000.wav stereo.wav stereo8k.wav noise.wav folder.wav " + test +
                                           "te00020.wav absent.wav"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, clean.out);
  for (const auto& [file, message] : bad) {
    const std::vector<std::string> named = lines_with(r.err, file);
    ASSERT_EQ(named.size(), 1u) << file << "\n" << r.err;
    EXPECT_EQ(named.front(), std::string("platform-host: bad WAV file ") + message);
  }
}

TEST_F(PlatformHost, OnlyBadFilesEndTheRunWithOneLineEach) {
  write_file("noise.wav", "not audio at all");
  const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, kNumbers, "absent.wav noise.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(lines_with(r.err, "platform-host: bad WAV file ").size(), 2u) << r.err;
}

// The engine names a missing pipeline only among its information lines;
// the host's own line lists those the archive has.
TEST_F(PlatformHost, AnUnknownPipelineIsAnsweredWithTheModelsPipelines) {
  const struct {
    const char* library;
    std::string model;
    const char* pipelines;
  } cases[] = {
      {SORVIK1_LIBRARY_PATH, kNumbers,
       R"("pipeline" (STREAMER), "file_pipeline" (FILE), "itn_pipeline" (STREAMER), "itn_nn_pipeline" (STREAMER), )"
       R"("vad_pipeline" (STREAMER) ("pipeline_name" in --params))"},
      {SORVIK0_LIBRARY_PATH, kModels + "/numbers-ru-legacy/numbers.zarc",
       R"("pipeline" (FILE), "stream_pipeline" (STREAMER) ("pipeline_name" in --params))"},
  };
  for (const auto& c : cases) {
    const HostRun r = run_host(recognize(c.library, c.model, R"(--params '{"pipeline_name": "no_pipeline"}' good.wav)"));
    EXPECT_EQ(r.status, 1) << c.model;
    EXPECT_NE(r.err.find("failed with status 6"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("platform-host: the model archive " + c.model + " has no pipeline \"no_pipeline\"; its "
                         "pipelines are " + c.pipelines),
              std::string::npos)
        << r.err;
  }
}

// A task names one of the model's pipelines: any other name, also one that
// is a path or a setting of the configuration, is refused when the task is
// created, by the engine with the pipelines there are and by the host.
TEST_F(PlatformHost, APipelineNameThatIsNoPipelineIsRefusedWhenTheTaskIsCreated) {
  const struct {
    const char* library;
    std::string model;
    const char* pipelines;
  } models[] = {
      {SORVIK1_LIBRARY_PATH, kNumbers, "'pipeline', 'file_pipeline', 'itn_pipeline', 'itn_nn_pipeline', 'vad_pipeline'"},
      {SORVIK0_LIBRARY_PATH, kModels + "/numbers-ru-legacy/numbers.zarc", "'pipeline', 'stream_pipeline'"},
  };
  for (const auto& m : models) {
    for (const char* name : {"", "version", "rate", "components", "components/base/am", "processors", "args"}) {
      SCOPED_TRACE(m.model + " " + name);
      const HostRun r =
          run_host(recognize(m.library, m.model, std::string(R"(--params '{"pipeline_name": ")") + name + R"("}' good.wav)"));
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(std::string("ERROR: The model has no pipeline '") + name + "' (\"pipeline_name\"); its " +
                           "pipelines are " + m.pipelines + "\n"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("create_stream_task for good.wav failed with status 6"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("end_stream"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Unrecognized pipeline's proc."), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
}

// Names from outside (WAV files, the model path, a pipeline name in the
// request) reach the terminal with their control bytes escaped, in the
// host's lines and in the engine's lines it relays: an escape sequence does
// not recolour the screen and a line feed does not split a message.
TEST_F(PlatformHost, ControlBytesOfOutsideNamesAreEscapedInEveryLine) {
  write_file("line\nfeed.wav", "not audio at all");
  const auto only_line_feeds_raw = [](const std::string& text) {
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return false;
    }
    return true;
  };
  const struct {
    std::string args;
    std::vector<std::string> lines;  // each a whole line of standard error
  } cases[] = {
      {"--model " + kNumbers + " \"$(printf 'esc\033[31mred\007.wav')\" \"$(printf 'line\nfeed.wav')\"",
       {"platform-host: bad WAV file esc\\x1B[31mred\\x07.wav: does not exist",
        "platform-host: bad WAV file line\\nfeed.wav: not a RIFF/WAVE file"}},
      {"--model \"$(printf 'no\033such\nmodel.zarc')\" good.wav",
       {"ERROR: Error:zarc file 'no\\x1Bsuch\\nmodel.zarc' does not exist",
        "platform-host: initialize with model no\\x1Bsuch\\nmodel.zarc failed with status 6 (model or component "
        "missing or not loadable)",
        "platform-host: the model archive no\\x1Bsuch\\nmodel.zarc does not exist"}},
      {"--model " + kNumbers + R"( --params '{"pipeline_name": "a\nb\u001b[2J"}' good.wav)",
       {R"(ERROR: The model has no pipeline 'a\nb\x1B[2J' ("pipeline_name"); its pipelines are 'pipeline', )"
        "'file_pipeline', 'itn_pipeline', 'itn_nn_pipeline', 'vad_pipeline'",
        "platform-host: create_stream_task for good.wav failed with status 6 (model or component missing or not "
        "loadable)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun r = run_host("recognize --component " + std::string(SORVIK1_LIBRARY_PATH) + " " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(only_line_feeds_raw(r.err)) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << "\n" << r.err;
  }
}

// The engine blames the configuration for every archive it cannot load;
// the host's own line says what is wrong with the file.
TEST_F(PlatformHost, ModelThatCannotLoadIsDiagnosed) {
  const std::string good = sonaro::testing::make_archive("good.zarc", {{"config.json", "{}"}});
  ASSERT_FALSE(good.empty());
  const std::string bytes = slurp(good);
  std::ofstream("cut.zarc", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  write_file("text.zarc", "not an archive");
  std::filesystem::create_directory("folder.zarc");
  const std::string other = std::filesystem::current_path() / "other.zarc";
  ASSERT_EQ(std::system((sonaro::testing::zarc_tool() + " --password not-the-engines pack " + other + " good.zarc.src")
                            .c_str()),
            0);
  const std::pair<std::string, const char*> cases[] = {
      {"absent.zarc", "platform-host: the model archive absent.zarc does not exist"},
      {"folder.zarc", "platform-host: the model folder.zarc is a directory, not a model archive"},
      {"text.zarc", "platform-host: the model archive text.zarc is not a zip archive, or is cut short"},
      {"cut.zarc", "platform-host: the model archive cut.zarc is not a zip archive, or is cut short"},
      {"other.zarc", "cannot be read with the engine's password"},
  };
  for (const auto& [model, line] : cases) {
    const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, model, "good.wav"));
    EXPECT_EQ(r.status, 1) << model;
    EXPECT_NE(r.err.find("failed with status 6"), std::string::npos) << model << "\n" << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << model << "\n" << r.err;
    // The engine's own lines stay, and come first.
    EXPECT_LT(r.err.find("ERROR: "), r.err.find(line)) << model << "\n" << r.err;
  }
}

TEST_F(PlatformHost, UnknownRequestKeyIsRefused) {
  const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, "model.zarc",
                                       R"(--params '{"pipline_name": "file_pipeline"}' good.wav)"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("platform-host: --params: unknown key \"pipline_name\""), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// At the default level only the engine's errors reach standard error; -v
// adds its information lines and --log-level chooses any level.
TEST_F(PlatformHost, LogLevelChoosesTheEngineLinesShown) {
  const struct {
    const char* options;
    bool info;
  } cases[] = {{"", false}, {"-v ", true}, {"--log-level info ", true}, {"--log-level ERROR -v ", false}};
  for (const auto& c : cases) {
    const HostRun r = run_host(recognize(SORVIK1_LIBRARY_PATH, "absent.zarc", std::string(c.options) + "good.wav"));
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_NE(r.err.find("ERROR: Error:zarc file 'absent.zarc' does not exist"), std::string::npos) << c.options << r.err;
    EXPECT_EQ(r.err.find("INFO: ") != std::string::npos, c.info) << c.options << r.err;
  }
  const HostRun bad = run_host(recognize(SORVIK1_LIBRARY_PATH, "absent.zarc", "--log-level loud good.wav"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--log-level needs ERROR, WARNING, INFO or DEBUG, not 'loud'"), std::string::npos) << bad.err;
}

}  // namespace
