#include "tools/soak/soak_options.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace soak {

namespace {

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
    if (i + 1 >= args.size()) throw std::invalid_argument("unknown option or missing value: " + arg);
    const std::string& value = args[++i];
    if (arg == "--units") o.units = positive(arg, value);
    else if (arg == "--every") o.every = positive(arg, value);
    else if (arg == "--warm-up") o.warm_up = positive(arg, value);
    else if (arg == "--parallel") o.parallel = static_cast<int>(std::min<std::size_t>(positive(arg, value), 256));
    else if (arg == "--phase") {
      if (value != "one" && value != "parallel" && value != "both") {
        throw std::invalid_argument("--phase needs one, parallel or both, not '" + value + "'");
      }
      o.one_at_a_time = value != "parallel";
      o.in_parallel = value != "one";
    }
    else throw std::invalid_argument("unknown option " + arg);
  }
  return o;
}

int soak_main(const char* name, int argc, char** argv, SoakOptions defaults,
              const std::function<void(const SoakOptions&, SoakReport&)>& run) {
  try {
    const SoakOptions o = parse_soak_options({argv + 1, argv + argc}, defaults);
    SoakReport report;
    run(o, report);
    return report.print_verdict(o.warm_up, build_flatness_limits(), std::cout) ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << '\n';
    return 2;
  }
}

}  // namespace soak
