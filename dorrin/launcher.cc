/*
 * Runs the command line through the platform's server application and turns the outcome into an
 * exit code. run() starts the runtime, initialises the static module record and attaches the
 * resource bundle; serve() then builds the process context, creates the server and passes it the
 * vector from server_arguments(). The context and the server live inside serve(), so both are gone
 * before run() cleans up the bundle and the module record the context was built from.
 */
#include "dorrin/launcher.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/atl_module.h"
#include "platform/korvel/core_compare.h"
#include "platform/korvel/core_exit_code.h"
#include "platform/korvel/core_init_manager.h"
#include "platform/korvel/core_module.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_resource_bundle.h"
#include "platform/korvel/core_server_application.h"

namespace dorrin {

namespace {

// The bare name is what is_mode_switch() compares after the prefix character. kSwitch must spell
// the same name, or an appended switch would not be recognised as one.
constexpr char kSwitchName[] = "dorrin";
constexpr char kSwitch[] = "-dorrin";
constexpr GUID kApplicationId = com::guid("{2D7FD202-B44F-45EA-9634-4A3F63258E88}");
constexpr core::PoolType kMainPool{6};

atl::CAtlModule atl_module;
ModuleDescriptor module_record{&atl_module, "dorrin", "1.0.0.0", nullptr, nullptr};
// Lives from before main until after it, like the program's other statics.
core::VORB_ResourceBundle bundle("dorrin");

int serve(int argc, const char* const* argv) {
  core::Process context(kMainPool);
  context.construct(&module_record);
  context.init(nullptr);
  core::VORB_Process* process = core::current_process();
  process->noteName("vostrel");
  process->noteName("kelmor");

  atl::CComPtr<core::IServerApplication> server;
  if (!process->createObject(core::kServerApplicationClass, core::IServerApplication::iid,
                             server.put())) {
    std::fprintf(stderr, "dorrin: the platform offers no server application\n");
    return 1;
  }
  // The trailing null is an entry but not an argument, hence the minus one below: "dorrin a" gives
  // {dorrin, a, -dorrin, null}, size 4, and a count of 3.
  const std::vector<const char*> arguments = server_arguments(argc, argv);
  try {
    server->run(static_cast<int>(arguments.size() - 1), arguments.data(), kApplicationId);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorrin: the server application failed: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "dorrin: the server application failed\n");
    return 1;
  }
  // The answer is the exit code the platform holds; the value server->run() returns is dropped.
  const int exit_code = core::get_exit_code();
  server.reset();  // before the context it was made in
  return exit_code;
}

}  // namespace

bool is_mode_switch(const char* argument) {
  if (argument == nullptr || (argument[0] != '/' && argument[0] != '-')) return false;
  // Both lengths take part, so "-dorrinx" compares 7 letters with 6 and is no match.
  return core::compare_nocase(argument + 1, std::strlen(argument + 1), kSwitchName,
                              sizeof kSwitchName - 1) == 0;
}

bool is_help_request(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr &&
         (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

const char* usage_text() {
  return "usage: dorrin [ARGUMENT...]\n"
         "Starts a platform process context and hands the command line, marked with the\n"
         "mode switch -dorrin (unless /dorrin or -dorrin in any case is already there), to\n"
         "the platform's server application. Exit status: the platform process's exit\n"
         "code, or 1 when the platform offers no server application or it fails.\n";
}

std::vector<const char*> server_arguments(int argc, const char* const* argv) {
  // Only the pointers are copied, so the caller's texts must outlive the result.
  std::vector<const char*> arguments(argv, argv + argc);
  bool marked = false;
  for (const char* argument : arguments) marked = marked || is_mode_switch(argument);
  if (!marked) arguments.push_back(kSwitch);
  arguments.push_back(nullptr);
  return arguments;
}

int run(int argc, const char* const* argv) {
  // Declared first so that it is destroyed last, after the module cleanup, and on the early return
  // too.
  const core::CoreInitManager runtime;
  const HRESULT hr = core::VORB_Module::initialize(&module_record);
  if (FAILED(hr)) {
    std::fprintf(stderr, "dorrin: module initialisation failed (0x%08X)\n",
                 static_cast<unsigned>(hr));
    return 1;
  }
  module_record.resource_bundle = &bundle;

  const int exit_code = serve(argc, argv);

  bundle.cleanup();
  atl_module.Term();  // the class list is empty: no class to stop
  core::VORB_Module::cleanup(&module_record);
  module_record.resource_bundle = nullptr;
  return exit_code;
}

}  // namespace dorrin
