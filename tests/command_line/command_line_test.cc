// Every program and script a user starts, called as a user would: --help
// prints the usage on standard output with status 0, a wrong call says
// what is wrong on standard error with the program's usage status, and the
// scripts answer both before they install or build anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/recognition_harness.h"

namespace {

namespace fs = std::filesystem;

// Scripts and test data are addressed from the source tree, so the tests do not depend on the
// directory they are started in to find them.
const std::string kSource = SONARO_SOURCE_DIR;

// Stand-ins for what installs or builds: each leaves a mark and fails.
std::string installer_stand_ins() {
  // The directory is absolute because it goes into PATH, and a script may change its working
  // directory before it looks up a tool.
  const fs::path dir = fs::current_path() / "stand-ins";
  fs::create_directories(dir);
  for (const char* tool : {"dpkg-query", "apt-get", "sudo", "npm", "cmake", "ninja"}) {
    const fs::path script = dir / tool;
    // The mark's path is absolute for the same reason. The temporary stream closes at the end of
    // the statement, so the script is fully written before anything runs it.
    std::ofstream(script) << "#!/bin/sh\necho " << tool << " >>" << (fs::current_path() / "installer.called").string()
                          << "\nexit 1\n";
    // A new file is not executable by default, and the PATH lookup would pass over it to the real
    // tool.
    fs::permissions(script, fs::perms::owner_all);
  }
  return dir.string();
}

e2e::HostRun run_call(const std::string& program, const std::string& args) {
  static const std::string stand_ins = installer_stand_ins();
  e2e::HostRun r;
  r.status = e2e::shell("PATH='" + stand_ins + "':\"$PATH\" " + program + " " + args +
                        " >call.out 2>call.err </dev/null");
  // Each call overwrites these two files, so they are read before the next one starts.
  r.out = e2e::slurp("call.out");
  r.err = e2e::slurp("call.err");
  return r;
}

// One row of the table: a command line and what it must answer. An empty out matches any standard
// output unless err_alone is set, while an empty err demands that standard error be silent.
struct Call {
  std::string program;  // empty: not part of this build
  std::string args;
  int status;
  std::string out;  // held by standard output
  std::string err;  // held by standard error
  // Standard error is exactly `err` (one line, say), and standard output is
  // empty.
  bool err_alone = false;
};

TEST(CommandLines, HelpAndWrongCallsOfEveryProgram) {
  const std::string host = PLATFORM_HOST_PATH, arpa2bin = ARPA2BIN_PATH, tessaly = TESSALY32_PATH,
                    synth = KOLVAR_SYNTH_PATH, zarc = ZARC_PATH, dorrin = DORRIN_PATH;
  // The successful conversion below expects this count of words in its message, so the data file
  // and that row must change together.
  const std::string lm = kSource + "/sonaro/lm/tests/data/lm_tabs.arpa";  // 15 words
  const std::string test_script = kSource + "/scripts/test", fuzz_script = kSource + "/scripts/fuzz",
                    demo_script = kSource + "/scripts/demo", bench_script = kSource + "/scripts/bench",
                    deps_script = kSource + "/scripts/install-deps";
  // The name ends like a model file but is a directory, for the row that expects arpa2bin to tell
  // the two apart. A directory left by an earlier run is no error.
  fs::create_directory("folder.arpa");
  // The --help rows leave err empty, so help must print nothing on standard error. The usage
  // status differs by program: tessaly32 answers a wrong call with 1, the others here with 2. In
  // the 'lm8' row both faults must be reported, and the usage status wins over the 1 a missing
  // input alone gives.
  std::vector<Call> calls = {
      {host, "--help", 0, "usage: platform-host recognize", ""},
      {host, "recognize --bogus", 2, "", "platform-host: unknown option --bogus\nusage: platform-host"},

      {arpa2bin, "--help", 0, "usage: arpa2bin", ""},
      {arpa2bin, "in.arpa out.lm.bin --bogus", 2, "", "arpa2bin: unknown option '--bogus'\nusage: arpa2bin"},
      {arpa2bin, "nosuch.arpa x.lm.bin", 1, "", "arpa2bin: the input 'nosuch.arpa' does not exist\n", true},
      {arpa2bin, "folder.arpa x.lm.bin", 1, "", "arpa2bin: the input 'folder.arpa' is a directory, not an ARPA file\n",
       true},
      {arpa2bin, "nosuch.arpa x.bin --format lm8", 2, "",
       "arpa2bin: format must be lm, lm16 or arpa, not 'lm8'\narpa2bin: the input 'nosuch.arpa' does not exist\n"},
      {arpa2bin, "nosuch.arpa x.bin", 2, "",
       "arpa2bin: no --format given, and the output 'x.bin' ends in neither .lm.bin (lm) nor .arpa.bin (arpa), the "
       "extensions that choose one\n"},
      // The engine's information lines only with -v, and never on standard output.
      {arpa2bin, lm + " x.lm.bin", 0, "", "arpa2bin: wrote 'x.lm.bin' (lm, 15 words)\n", true},
      {arpa2bin, "-v " + lm + " y.lm.bin", 0, "", "INFO: LM: ARPA loading...\n"},

      {tessaly, "--help", 0, "usage: tessaly32 <control pipe name> <pipe number>", ""},
      {tessaly, "--help", 0, "VESK_PIPE_DIR", ""},
      {tessaly, "", 1, "",
       "usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>] (tessaly32 --help)\n", true},
      {tessaly, "control 12x", 1, "",
       "usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>]: the pipe number '12x' is not a "
       "decimal number below 2^64\n",
       true},

      {synth, "--help", 0, "usage: kolvar-synth MODEL_DIR TEXT OUT.wav", ""},
      {synth, "--bogus", 2, "", "kolvar-synth: unknown option '--bogus'\nusage: kolvar-synth"},
      {synth, "voice один два out.wav", 2, "", "kolvar-synth: too many arguments, from 'out.wav' on"},
      {synth, "voice out.wav", 2, "", "kolvar-synth: MODEL_DIR, TEXT and OUT.wav are needed, 2 given\n"},

      {zarc, "--help", 0, "usage: zarc [--password P] pack", ""},
      {zarc, "bogus", 2, "", "zarc: unknown command 'bogus'\nusage: zarc"},
      {zarc, "list", 2, "", "zarc: list needs exactly one archive\nusage: zarc"},
      {zarc, "list nosuch.zarc", 1, "", "zarc: "},

      {dorrin, "--help", 0, "usage: dorrin [ARGUMENT...]", ""},
      {dorrin, "-h", 0, "usage: dorrin [ARGUMENT...]", ""},
      // A platform without a server application, as here.
      {dorrin, "--help alpha", 1, "", "dorrin: the platform offers no server application\n", true},

      {test_script, "--help", 0, "usage: scripts/test", ""},
      {test_script, "--bogus", 2, "", "test: unknown option '--bogus' (scripts/test --help)\n", true},
      {fuzz_script, "--help", 0, "usage: scripts/fuzz", ""},
      {fuzz_script, "--bogus", 2, "", "fuzz: unknown option '--bogus' (scripts/fuzz --help)\n", true},
      {fuzz_script, "--time", 2, "", "fuzz: --time needs a value\n", true},
      {demo_script, "--help", 0, "usage: scripts/demo", ""},
      {demo_script, "--bogus", 2, "", "demo: unknown argument '--bogus' (scripts/demo --help)\n", true},
      {bench_script, "--help", 0, "usage: scripts/bench [--jobs N] [FILTER]", ""},
      {bench_script, "--bogus", 2, "", "bench: unknown option '--bogus' (scripts/bench --help)\n", true},
      {bench_script, "one two", 2, "", "bench: one filter at most (scripts/bench --help)\n", true},
      {bench_script, "--jobs 2 one two", 2, "", "bench: one filter at most (scripts/bench --help)\n", true},
      {deps_script, "--help", 0, "usage: scripts/install-deps [--tools] [--demo]", ""},
      {deps_script, "--bogus", 2, "", "install-deps: unknown option '--bogus' (scripts/install-deps --help)\n", true},
  };
  // Each script's build takes a count of jobs; a count it cannot use is
  // refused before anything is installed.
  for (const auto& [script, name] : {std::pair{test_script, "test"}, std::pair{demo_script, "demo"},
                                     std::pair{bench_script, "bench"}}) {
    // A std::string is needed because name is a plain character pointer, which cannot be joined to
    // a literal with +.
    const std::string n = name;
    // A usable count followed by --help must still end in the usage text, without a build.
    calls.push_back({script, "--jobs 3 --help", 0, "--jobs N", ""});
    calls.push_back({script, "--jobs", 2, "", n + ": --jobs needs a value\n", true});
    // Zero, a word, a negative number, a fraction and an empty argument; with the two rows above,
    // that makes seven for each of the three scripts.
    for (const char* bad : {"0", "x", "-2", "2.5", "''"}) {
      // The shell strips the quotes from '', so the script sees an empty argument and its message
      // must show nothing between its own quotes.
      const std::string shown = std::string(bad) == "''" ? "" : bad;
      calls.push_back({script, std::string("--jobs ") + bad, 2, "",
                       n + ": --jobs needs a positive whole number, not '" + shown + "'\n", true});
    }
  }
  // An absent program has an empty path, and so an empty name; its rows are still added, and the
  // loop below skips them.
  for (const std::string soak : {SOAK_RECOGNITION_PATH, SOAK_SYNTHESIS_PATH, SOAK_BLUR_PATH}) {
    const std::string name = soak.empty() ? "" : fs::path(soak).filename().string();
    calls.push_back({soak, "--help", 0, "usage: " + name + " [--units N]", ""});
    // The valid --units comes first, so the refusal must come from reading on to the unknown
    // option.
    calls.push_back({soak, "--units 5 --bogus", 2, "",
                     name + ": unknown option --bogus (" + name + " --help lists the options)\n", true});
  }
  // Only these two are tested with --parallel; 1000 lies above the limit of 256 that the message
  // names.
  for (const std::string soak : {SOAK_RECOGNITION_PATH, SOAK_SYNTHESIS_PATH}) {
    const std::string name = soak.empty() ? "" : fs::path(soak).filename().string();
    calls.push_back({soak, "--parallel 1000", 2, "",
                     name + ": --parallel takes at most 256, not 1000 (" + name + " --help lists the options)\n", true});
  }
  // Counts the calls really made, since rows of absent programs pass silently.
  std::size_t ran = 0;
  for (const Call& c : calls) {
    if (c.program.empty()) continue;
    const std::string call = fs::path(c.program).filename().string() + " " + c.args;
    SCOPED_TRACE(call);
    const e2e::HostRun r = run_call(c.program, c.args);
    ++ran;
    EXPECT_EQ(r.status, c.status) << r.err;
    // Searching for an empty string succeeds at position 0, so rows without an expected output
    // pass here.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // An exact comparison, final newline included, catches extra lines that the search in the
    // other branch would let through.
    if (c.err_alone) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists("installer.called")) << e2e::slurp("installer.called");
    // Removing the mark lets the next call be judged on its own, as a failed expectation does not
    // end the loop.
    fs::remove("installer.called");
  }
  // The engine kept its log files out of the working directory.
  EXPECT_FALSE(fs::exists("asr.log"));
  EXPECT_FALSE(fs::exists("asr.err"));
  // The scripts alone give 34 calls, 13 from the table and 21 from the jobs loop, so 37 also
  // requires three calls of built programs.
  EXPECT_GE(ran, 37u);
}

// A count of jobs the scripts take goes to the build: the installer finds
// every package, and a stand-in cmake notes its calls and fails the build,
// so nothing is built.
TEST(CommandLines, JobsCountReachesTheBuild) {
  const fs::path dir = fs::current_path() / "installed";
  fs::create_directories(dir);
  const std::string calls = (fs::current_path() / "cmake.calls").string();
  // dpkg-query reports each package as installed, so the script has no reason to install. cmake
  // logs its arguments as one line and fails with 7 only when the first is --build, so configuring
  // succeeds. The others fail with 1, which keeps a stray call to them distinct from the expected
  // 7.
  const std::pair<const char*, std::string> tools[] = {
      {"dpkg-query", "echo 'install ok installed'"},
      {"cmake", "echo \"$*\" >>" + calls + "\ncase \"$1\" in --build) exit 7 ;; esac"},
      {"sudo", "exit 1"}, {"apt-get", "exit 1"}, {"npm", "exit 1"}, {"ninja", "exit 1"}};
  for (const auto& [tool, body] : tools) {
    std::ofstream(dir / tool) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir / tool, fs::perms::owner_all);
  }
  const std::string demo = kSource + "/scripts/demo";
  ASSERT_EQ(e2e::shell("nproc >nproc.out"), 0);
  std::string processors = e2e::slurp("nproc.out");
  // Cuts the trailing newline: in "8\n" the last other character is at 0, so erasing from 1 leaves
  // "8".
  processors.erase(processors.find_last_not_of('\n') + 1);
  // Without --jobs the script is expected to use the processor count that nproc reports.
  for (const auto& [args, jobs] : {std::pair{std::string("--jobs 3"), std::string("3")},
                                   std::pair{std::string(), processors}}) {
    SCOPED_TRACE(args);
    fs::remove(calls);
    const int status = e2e::shell("PATH='" + dir.string() + "':\"$PATH\" " + demo + " " + args +
                                  " >call.out 2>call.err </dev/null");
    // Status 7 shows that the build was reached and that the script hands on its failure.
    EXPECT_EQ(status, 7) << e2e::slurp("call.err");
    // The expected path has symbolic links and dot segments resolved, so a source directory given
    // in another form still matches.
    const std::string root = fs::canonical(kSource).string();
    // The newline closes the match, so that -j 3 is not found in a line ending in -j 32.
    EXPECT_NE(e2e::slurp(calls).find("--build " + root + "/build-release -j " + jobs + "\n"), std::string::npos)
        << e2e::slurp(calls);
  }
}

}  // namespace
