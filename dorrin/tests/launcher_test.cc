/*
 * Checks the launcher in process, against a server that records what it is handed, and as a built
 * program started through the shell. The in-process tests share one static list of steps, fed by
 * the runtime's trace hook and by the recording server, so building and teardown can be compared
 * as a single sequence. The fixture registers the server's class and the hook before each test and
 * holds its own reference to the server, which keeps the records readable after run() has
 * returned.
 */
#include "dorrin/launcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/korvel/core_exit_code.h"
#include "platform/korvel/core_init_manager.h"
#include "platform/korvel/core_platform_services.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_ref_counted.h"
#include "platform/korvel/core_runtime_trace.h"
#include "platform/korvel/core_server_application.h"

namespace {

using Strings = std::vector<std::string>;

// Static because record_step() is installed as a plain function and has no fixture to reach;
// SetUp() empties it, since it outlives each test.
Strings& steps() {
  static Strings list;
  return list;
}

void record_step(const char* step, const char* name) {
  // The name follows after a space only when there is one: "module initialize" and "dorrin" give
  // "module initialize dorrin", while an empty name leaves the step without a trailing space. The
  // name must not be null, as its first character is read.
  steps().push_back(std::string(step) + (*name != '\0' ? " " + std::string(name) : ""));
}

// The platform's server: records what it was handed and the state of the
// runtime while it runs, and ends with a fixed exit code.
class RecordingServer : public core::RefCounted<core::IServerApplication> {
 public:
  // Logged before the count drops, so the step is on record even when this release is the last.
  // The expected lists hold one "server release", so a second reference dropped inside run() would
  // fail the order test.
  std::uint32_t Release() override {
    steps().push_back("server release");
    return RefCounted::Release();
  }
  std::int32_t run(int argc, const char* const* argv, const GUID& application) override {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    // Reads one entry past the count, which the launcher's vector provides as its null entry.
    terminated = argv[argc] == nullptr;
    this->application = application;
    // The process context and the runtime are gone once run() returns, so their state is copied
    // here, while the server is running.
    core::VORB_Process* process = core::current_process();
    module = process != nullptr && process->module() != nullptr ? process->module()->name : "";
    without_data = process != nullptr && process->processData() == nullptr;
    runtime_up = core::runtime_running();
    steps().push_back("server run");
    // 37 differs from the 0 returned below and from the launcher's failure code 1, so a test can
    // tell which value the launcher answered with.
    core::set_exit_code(37);
    return 0;
  }

  Strings arguments;
  bool terminated = false;
  GUID application{};
  std::string module;
  bool without_data = false;
  bool runtime_up = false;
};

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    steps().clear();
    // Reset so that a 37 seen by a test comes from its own server run.
    core::set_exit_code(0);
    previous_trace_ = core::set_runtime_trace(&record_step);
    // The factory runs when the launcher creates the server, so server_ stays null until then, and
    // for the whole test when the class has been removed.
    services_.addClass(core::kServerApplicationClass, [this](REFIID riid, void** out) {
      server_ = new RecordingServer;
      server_->AddRef();  // the test's own reference
      return server_->QueryInterface(riid, out);
    });
  }
  void TearDown() override {
    core::set_runtime_trace(previous_trace_);
    // This release adds one more "server release" to the list, after the test has compared it; the
    // next SetUp() clears it.
    if (server_ != nullptr) server_->Release();
  }
  int run(std::vector<const char*> args) {
    return dorrin::run(static_cast<int>(args.size()), args.data());
  }

  core::PlatformServices services_;
  // Built from services_, so it must be declared after it: it is then constructed later and
  // destroyed earlier.
  core::ScopedPlatformServices installed_{services_};
  RecordingServer* server_ = nullptr;
  core::RuntimeTrace previous_trace_ = nullptr;
};

TEST(ModeSwitch, IsASlashOrHyphenAndExactlyTheNameInAnyCase) {
  // The refused texts are near misses: a letter more or fewer, a doubled or different prefix, a
  // space at either end, and a prefix with nothing behind it.
  const struct {
    const char* argument;
    bool is_switch;
  } cases[] = {
      {"-dorrin", true},   {"/dorrin", true},   {"/DORRIN", true},  {"-DoRrIn", true},
      {"-dorrinx", false}, {"--dorrin", false}, {"dorrin", false},  {"-dorri", false},
      {"/", false},        {"-", false},        {"", false},        {" -dorrin", false},
      {"-dorrin ", false}, {"\\dorrin", false}, {"+dorrin", false}, {"-dörrin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dorrin::is_mode_switch(c.argument), c.is_switch) << c.argument;
}

TEST(HelpRequest, IsTheOneArgumentHelpOnly) {
  struct Case {
    std::vector<const char*> argv;
    bool help;
  };
  // These vectors have no null entry at the end; that is enough here because is_help_request()
  // reads argv[1] only when the count is 2.
  const Case cases[] = {
      {{"dorrin", "--help"}, true},          {{"dorrin", "-h"}, true},
      {{"dorrin"}, false},                   {{"dorrin", "--help", "alpha"}, false},
      {{"dorrin", "alpha", "--help"}, false}, {{"dorrin", "--HELP"}, false},
      {{"dorrin", "-help"}, false},          {{"dorrin", "/?"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dorrin::is_help_request(static_cast<int>(c.argv.size()), c.argv.data()), c.help)
        << c.argv.back();
  }
}

TEST(ServerArguments, TheSwitchIsAppendedUnlessSomeArgumentIsIt) {
  const struct {
    const char* name;
    Strings given;
    Strings expected;
  } cases[] = {
      {"two plain words", {"dorrin.exe", "alpha", "beta"}, {"dorrin.exe", "alpha", "beta", "-dorrin"}},
      {"switch in capitals", {"dorrin.exe", "/DORRIN", "x"}, {"dorrin.exe", "/DORRIN", "x"}},
      {"one letter more", {"dorrin.exe", "-dorrinx"}, {"dorrin.exe", "-dorrinx", "-dorrin"}},
      {"doubled hyphen", {"dorrin.exe", "--dorrin"}, {"dorrin.exe", "--dorrin", "-dorrin"}},
      {"the program name counts", {"/dorrin"}, {"/dorrin"}},
      {"switch last", {"p", "a", "-Dorrin"}, {"p", "a", "-Dorrin"}},
      {"program name alone", {"p"}, {"p", "-dorrin"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv;
    for (const std::string& s : c.given) argv.push_back(s.c_str());
    const std::vector<const char*> out = dorrin::server_arguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_FALSE(out.empty()) << c.name;
    EXPECT_EQ(out.back(), nullptr) << c.name;
    // The last entry is left out because a std::string cannot be built from a null pointer.
    const Strings texts(out.begin(), out.end() - 1);
    EXPECT_EQ(texts, c.expected) << c.name;
    // Compares addresses, not letters: the result must hold the caller's own pointers.
    for (std::size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(out[i], argv[i]) << "passed unchanged";
  }
}

TEST_F(Launcher, HandsTheServerTheCommandLineAndAnswersTheProcessExitCode) {
  EXPECT_EQ(run({"dorrin.exe", "alpha", "beta"}), 37);
  ASSERT_NE(server_, nullptr);
  EXPECT_EQ(server_->arguments, (Strings{"dorrin.exe", "alpha", "beta", "-dorrin"}));
  EXPECT_TRUE(server_->terminated);
  EXPECT_EQ(server_->application, com::guid("{2D7FD202-B44F-45EA-9634-4A3F63258E88}"));
  EXPECT_EQ(server_->module, "dorrin");
  EXPECT_TRUE(server_->without_data);
  EXPECT_TRUE(server_->runtime_up);
  EXPECT_EQ(services_.notedNames(), (Strings{"vostrel", "kelmor"}));
}

TEST_F(Launcher, TearsDownInReverseOrderOfBuilding) {
  run({"dorrin.exe", "/DORRIN"});
  // The server goes before the context that made it, and the bundle and module follow only after
  // the process has ended.
  EXPECT_EQ(steps(), (Strings{"runtime start", "module initialize dorrin", "server run",
                              "server release", "process end dorrin", "bundle cleanup dorrin",
                              "module cleanup dorrin", "runtime stop"}));
  EXPECT_EQ(server_->arguments, (Strings{"dorrin.exe", "/DORRIN"}));
  EXPECT_EQ(core::current_process(), nullptr);
  EXPECT_FALSE(core::runtime_running());
}

TEST_F(Launcher, WithoutAServerItFailsAndStillTearsDown) {
  // Undoes the registration made in SetUp(), so createObject() fails and no server step appears in
  // the list.
  services_.removeClass(core::kServerApplicationClass);
  EXPECT_EQ(run({"dorrin.exe"}), 1);
  EXPECT_EQ(steps(), (Strings{"runtime start", "module initialize dorrin", "process end dorrin",
                              "bundle cleanup dorrin", "module cleanup dorrin", "runtime stop"}));
  // A second run starts from a clean record.
  steps().clear();
  // The module record is static, so this shows that it can be initialised again after a cleanup.
  EXPECT_EQ(run({"dorrin.exe"}), 1);
  EXPECT_EQ(steps().at(1), "module initialize dorrin");
}

TEST(LauncherProgram, ReportsAMissingServerWithExitCodeOne) {
  const std::string command = std::string(DORRIN_PATH) + " alpha 2>err.txt";
  // std::system() answers a wait status, not an exit code, so WIFEXITED has to hold before
  // WEXITSTATUS means anything.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(LauncherProgram, AnswersHelpWithItsUsageAndStartsNothing) {
  const std::string command = std::string(DORRIN_PATH) + " --help >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::FILE* out = std::fopen("out.txt", "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  // One line is enough: the first usage line is 27 characters and fits the buffer. The rfind()
  // from position 0 below is a test for a prefix.
  EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  EXPECT_EQ(std::string(line).rfind("usage: dorrin", 0), 0u) << line;
}

}  // namespace
