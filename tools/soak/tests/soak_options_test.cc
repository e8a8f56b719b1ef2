/*
 * Checks the soak programs' command line at two levels. parse_soak_options is called directly for
 * the values it returns and the exact messages it throws, and soak_main is run as a program would
 * run it, for its exit status and what it writes. The last test needs a standard output that
 * cannot be written to, so it runs soak_main in a forked child and reads the child's error output
 * back from a file.
 */
#include "tools/soak/soak_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using soak::parse_soak_options;
using Args = std::vector<std::string>;

TEST(SoakOptions, DefaultsOfTheProgramAndEveryOption) {
  const soak::SoakOptions defaults{.units = 100000, .every = 10000, .warm_up = 10000, .parallel = 1,
                                   .one_at_a_time = true, .in_parallel = true};
  // No arguments at all: the defaults must come back unchanged.
  const soak::SoakOptions kept = parse_soak_options({}, defaults);
  EXPECT_EQ(kept.units, 100000u);
  EXPECT_EQ(kept.every, 10000u);
  EXPECT_EQ(kept.parallel, 1);

  const soak::SoakOptions all = parse_soak_options(
      {"--units", "300", "--every", "50", "--warm-up", "100", "--parallel", "4", "--phase", "parallel"}, defaults);
  EXPECT_EQ(all.units, 300u);
  EXPECT_EQ(all.every, 50u);
  EXPECT_EQ(all.warm_up, 100u);
  EXPECT_EQ(all.parallel, 4);
  // The largest value accepted; 257 is among the refused cases of the next test.
  EXPECT_EQ(parse_soak_options({"--parallel", "256"}, defaults).parallel, 256);
  // The defaults have both phases on, so naming one phase has to switch the other off.
  EXPECT_FALSE(all.one_at_a_time);
  EXPECT_TRUE(all.in_parallel);
  const soak::SoakOptions one = parse_soak_options({"--phase", "one"}, defaults);
  EXPECT_TRUE(one.one_at_a_time);
  EXPECT_FALSE(one.in_parallel);
}

TEST(SoakOptions, RefusesWhatCannotRun) {
  // The two cases without a value differ on purpose: a known option complains about the missing
  // value, but an unknown one is named as unknown even when nothing follows it.
  const std::pair<Args, const char*> cases[] = {
      {{"--units", "0"}, "--units needs a positive whole number, not '0'"},
      {{"--every", "1k"}, "--every needs a positive whole number, not '1k'"},
      {{"--parallel", "-2"}, "--parallel needs a positive whole number, not '-2'"},
      // Past the cap is refused, as platform-host refuses --workers 300.
      {{"--parallel", "257"}, "--parallel takes at most 256, not 257"},
      {{"--parallel", "1000"}, "--parallel takes at most 256, not 1000"},
      {{"--phase", "two"}, "--phase needs one, parallel or both, not 'two'"},
      {{"--fast", "1"}, "unknown option --fast"},
      {{"--units"}, "--units needs a value"},
      {{"--fast"}, "unknown option --fast"},
  };
  for (const auto& [args, message] : cases) {
    try {
      parse_soak_options(args, {});
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << message << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// The programs' frame, as their mains call it: --help lists what each
// program takes and runs nothing; a wrong option names itself.
TEST(SoakOptions, HelpListsTheOptionsAndAWrongOneIsNamed) {
  const soak::SoakOptions defaults{.units = 100000, .every = 10000, .warm_up = 10000, .parallel = 1};
  // The text "ran" is what the work callback prints, so its absence shows that no work was
  // started. The case with phases set to false looks for "--parallel" instead, which must vanish
  // from the help along with the phase option.
  const struct {
    std::vector<std::string> argv;
    bool phases;
    int status;
    std::vector<const char*> out, err;
    const char* absent;  // in neither stream
  } cases[] = {
      {{"soak-x", "--help"}, true, 0,
       {"usage: soak-x [--units N] [--every N] [--warm-up N] [--parallel N] [--phase one|parallel|both]",
        "--units N      units of work in each phase (default 100000)", "--phase P", "Exit status: 0"},
       {},
       "ran"},
      {{"soak-x", "--units", "5", "-h"}, false, 0,
       {"usage: soak-x [--units N] [--every N] [--warm-up N]\n", "--warm-up N    units before the baseline reading "
                                                                  "(default 10000)"},
       {},
       "--parallel"},
      {{"soak-x", "--fast"}, true, 2, {}, {"soak-x: unknown option --fast (soak-x --help lists the options)\n"}, "ran"},
      {{"soak-x", "--units"}, true, 2, {}, {"soak-x: --units needs a value"}, "ran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    std::vector<char*> argv;
    // The pointers refer to strings owned by the case table, which outlives the call.
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = soak::soak_main("soak-x", static_cast<int>(argv.size()), argv.data(), defaults,
                                       [](const soak::SoakOptions&, soak::SoakReport&) { std::cout << "ran"; },
                                       c.phases);
    // Both captures are ended before the checks, so that failure messages reach the real streams.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    for (const char* text : c.out) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    for (const char* text : c.err) EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
    EXPECT_EQ((out + err).find(c.absent), std::string::npos) << out << err;
  }
}

}  // namespace

namespace {

// The verdict is the soak's result: one that cannot be written fails the run
// with one line, whatever the verdict.
TEST(SoakOptions, AVerdictThatCannotBeWrittenFailsTheRun) {
  // Forked so that redirecting descriptors 1 and 2 leaves the test process's own output alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes to this device fail with "no space left", which is where the end of the expected
    // message comes from.
    const int full = ::open("/dev/full", O_WRONLY);
    const int err = ::open("soak.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 100 keeps a failed setup distinct from the 2 expected of soak_main. _exit also skips
    // the exit handlers and the stdio buffers that the child inherited from the test process.
    if (full < 0 || err < 0 || ::dup2(full, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(100);
    char name[] = "soak-x";
    char* argv[] = {name, nullptr};
    ::_exit(soak::soak_main("soak-x", 1, argv, soak::SoakOptions{}, [](const soak::SoakOptions&, soak::SoakReport&) {},
                            false));
  }
  int status = 0;
  // Waiting first means the error file is complete when it is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in("soak.err");
  // The whole file is compared, so a second line of output would fail the test too.
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(err, "soak-x: cannot write the verdict to standard output: No space left on device\n");
}

}  // namespace
