// platform-host as a platform that runs it for days meets it: results that
// cannot reach standard output, and model archives that cannot be read for
// want of descriptors, are failures of the run, never a success.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FailureRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string whole_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `prefix` goes before the program (a limit); `sink` is where standard
// output goes. Standard error goes through a pipe, which no file size limit
// cuts short.
FailureRun run_limited(const std::string& prefix, const std::string& args, const std::string& sink = "failure.out") {
  // Ignored here, the file size signal stays ignored in the program, which
  // then sees its writes fail instead of being killed.
  const std::string command = "bash -c 'trap \"\" XFSZ; " + prefix + " " + PLATFORM_HOST_PATH + " " + args + " >" +
                              sink + " 2> >(cat >failure.err); status=$?; wait $!; exit $status'";
  const int raw = std::system(command.c_str());
  FailureRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = sink == "failure.out" ? whole_file("failure.out") : std::string();
  r.err = whole_file("failure.err");
  return r;
}

struct Component {
  const char* name;
  std::string library, model, params;
};

std::vector<Component> components() {
  const std::string models = std::string(SONARO_SOURCE_DIR) + "/models";
  return {{"current", SORVIK1_LIBRARY_PATH, models + "/numbers-ru/numbers.zarc", ""},
          {"legacy", SORVIK0_LIBRARY_PATH, models + "/numbers-ru-legacy/numbers.zarc",
           R"(--params '\''{"pipeline_name": "stream_pipeline"}'\'' )"}};
}

std::string recognize_args(const Component& c) {
  return "recognize --component " + c.library + " --model " + c.model + " " + c.params + std::string(SONARO_SOURCE_DIR) +
         "/models/numbers-ru/test/te00060.wav";
}

// Every result lost on a full device or a disk that fills after the first
// bytes: status 1 and one line saying so, after whatever the run says anyway.
TEST(HostOutputFailure, ResultsThatCannotBeWrittenFailTheRunWithOneLine) {
  for (const Component& c : components()) {
    SCOPED_TRACE(c.name);
    const FailureRun clean = run_limited("", recognize_args(c));
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_GT(clean.out.size(), 40u);
    const struct {
      const char* what;
      std::string prefix, sink, reason;
    } sinks[] = {
        {"/dev/full", "", "/dev/full", "No space left on device"},
        {"disk full after 40 bytes", "prlimit --fsize=40 --", "failure.out", "File too large"},
    };
    for (const auto& s : sinks) {
      SCOPED_TRACE(s.what);
      const FailureRun r = run_limited(s.prefix, recognize_args(c), s.sink);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, clean.err + "platform-host: cannot write the results to the output: " + s.reason + "\n");
    }
  }
}

// With few descriptors some archive opens fail (in a build without
// sanitizers, at four: the archive of the configuration is the fourth): the
// run then fails, and saying nothing on standard output, or gives the results
// of an unlimited run without a word about an archive it could not open. A
// model run without members it may have is no success.
TEST(HostOutputFailure, AnArchiveOutOfDescriptorsIsAnErrorOfTheLoadNeverAnAbsentMember) {
  for (const Component& c : components()) {
    SCOPED_TRACE(c.name);
    const FailureRun clean = run_limited("", recognize_args(c));
    ASSERT_EQ(clean.status, 0) << clean.err;
    for (int files = 4; files <= 16; ++files) {
      SCOPED_TRACE(files);
      const FailureRun r = run_limited("prlimit --nofile=" + std::to_string(files) + " --", recognize_args(c));
      if (r.status == 0) {
        EXPECT_EQ(r.out, clean.out);
        EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

}  // namespace
