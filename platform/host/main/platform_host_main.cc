// platform-host: runs component libraries as the platform would.

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/recognize_command.h"
#include "platform/host/request_keys.h"
#include "tools/terminal_text/printable.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << platform_host::usage_text();
    return 2;
  }
  // Help is looked for among all arguments before anything is parsed, so it wins over a missing or
  // faulty command line and exits with 0.
  const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                    std::find(args.begin(), args.end(), "-h") != args.end();
  if (help) {
    std::cout << platform_host::usage_text();
    return 0;
  }
  if (args.front() != "recognize") {
    std::cerr << "platform-host: unknown command '" << terminal_text::printable(args.front()) << "'\n"
              << platform_host::usage_text();
    return 2;
  }
  try {
    // Both checks come before the run, so a bad option or an unknown --params key ends with status
    // 2 before any library is loaded.
    const platform_host::RecognizeOptions options = platform_host::parse_recognize_options(
        std::vector<std::string>(args.begin() + 1, args.end()));
    platform_host::check_request_keys(options.params);
    return platform_host::run_recognize(options, std::cout, std::cerr);
  } catch (const platform_host::usage_error& e) {
    // usage_error is caught ahead of its base std::exception: it alone brings the usage text and
    // status 2. Its message can quote arguments, hence the escaping.
    std::cerr << "platform-host: " << terminal_text::printable(e.what()) << "\n" << platform_host::usage_text();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "platform-host: " << terminal_text::printable(e.what()) << '\n';
    return 1;
  }
}
