/*
 * Turns a soak program's command line into options, runs the soak through a callback and maps the
 * outcome to an exit status. Options start from the program's defaults and are overwritten in
 * argument order, so a repeated option keeps its last value. Bad arguments travel as
 * std::invalid_argument up to the frame, which prints them on standard error.
 */
#include "tools/soak/soak_options.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "platform/files/stream_failure.h"

namespace soak {

namespace {

// Takes the whole text or nothing: "12x" stops before the end, "-5" and "" do not parse, a number
// too large for size_t reports a range error, and 0 is refused by value.
std::size_t positive(const std::string& option, const std::string& text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0) {
    throw std::invalid_argument(option + " needs a positive whole number, not '" + text + "'");
  }
  return value;
}

}  // namespace

SoakOptions parse_soak_options(const std::vector<std::string>& args, SoakOptions defaults) {
  SoakOptions o = defaults;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Names are checked before the value is looked for, so an unknown last argument is reported as
    // unknown, not as lacking a value.
    if (arg != "--units" && arg != "--every" && arg != "--warm-up" && arg != "--parallel" && arg != "--phase") {
      throw std::invalid_argument("unknown option " + arg);
    }
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--units") o.units = positive(arg, value);
    else if (arg == "--every") o.every = positive(arg, value);
    else if (arg == "--warm-up") o.warm_up = positive(arg, value);
    else if (arg == "--parallel") {
      const std::size_t parallel = positive(arg, value);
      // Compared as size_t before the narrowing below, so a huge number cannot wrap into a small
      // int.
      if (parallel > static_cast<std::size_t>(kMaxParallel)) {
        throw std::invalid_argument("--parallel takes at most " + std::to_string(kMaxParallel) + ", not " + value);
      }
      o.parallel = static_cast<int>(parallel);
    }
    else if (arg == "--phase") {
      if (value != "one" && value != "parallel" && value != "both") {
        throw std::invalid_argument("--phase needs one, parallel or both, not '" + value + "'");
      }
      // Each flag is cleared only by the other phase's name: "one" gives true and false, "both"
      // leaves both true, and no accepted value turns both off.
      o.one_at_a_time = value != "parallel";
      o.in_parallel = value != "one";
    }
  }
  return o;
}

std::string soak_usage(const char* name, const SoakOptions& defaults, bool phases) {
  std::string text = std::string("usage: ") + name + " [--units N] [--every N] [--warm-up N]" +
                     (phases ? " [--parallel N] [--phase one|parallel|both]" : "") + "\n\n";
  text += std::string("  --units N      units of work") + (phases ? " in each phase" : "") + " (default " +
          std::to_string(defaults.units) + ")\n";
  text += "  --every N      units between two readings of the gauges (default " + std::to_string(defaults.every) +
          ")\n";
  text += "  --warm-up N    units before the baseline reading (default " + std::to_string(defaults.warm_up) + ")\n";
  if (phases) {
    text += "  --parallel N   units at a time in the parallel phase (default " + std::to_string(defaults.parallel) +
            ", at most " + std::to_string(kMaxParallel) + ")\n";
    text += "  --phase P      one: one unit at a time only, parallel: the parallel phase only,\n"
            "                 both (default): one after the other\n";
  }
  text += "\nExit status: 0 the process stayed flat and every unit gave its first result,\n"
          "1 it did not, 2 the soak could not run or a bad command line.\n";
  return text;
}

int soak_main(const char* name, int argc, char** argv, SoakOptions defaults,
              const std::function<void(const SoakOptions&, SoakReport&)>& run, bool phases) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before parsing, so it wins even beside a wrong option.
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    std::cout << soak_usage(name, defaults, phases);
    return 0;
  }
  try {
    const SoakOptions o = parse_soak_options(args, defaults);
    SoakReport report;
    run(o, report);
    // The warm-up given here must equal the unit count of some checkpoint, or the series are
    // judged as not shown flat.
    const bool flat = report.print_verdict(o.warm_up, build_flatness_limits(), std::cout);
    // A verdict nobody can read is no pass.
    if (const std::string lost = files::stream_failure(std::cout, "the verdict to standard output"); !lost.empty()) {
      std::cerr << name << ": " << lost << '\n';
      return 2;
    }
    return flat ? 0 : 1;
  } catch (const std::invalid_argument& e) {
    std::cerr << name << ": " << e.what() << " (" << name << " --help lists the options)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << '\n';
    return 2;
  }
}

}  // namespace soak
