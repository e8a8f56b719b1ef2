#pragma once
// The command line shared by the soak programs:
//   soak-<library> [--units N] [--every N] [--warm-up N] [--parallel N]
//                  [--phase one|parallel|both]

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/soak/soak_report.h"

namespace soak {

// Units at a time at most: each is a thread or a worker of its own.
constexpr int kMaxParallel = 256;

struct SoakOptions {
  std::size_t units = 0;     // units of work in each phase
  std::size_t every = 1000;  // units between two readings of the gauges
  std::size_t warm_up = 1000;  // units before the baseline reading
  int parallel = 8;          // units at a time where a phase runs several
  // Which phases run, where a program has two (one unit at a time, then
  // several): a long soak may run them as two processes side by side.
  bool one_at_a_time = true;
  bool in_parallel = true;
};

// `args` without the program name; `defaults` hold each program's own
// numbers. Throws std::invalid_argument naming the option.
SoakOptions parse_soak_options(const std::vector<std::string>& args, SoakOptions defaults);

// The --help text of a soak program named `name`; --parallel and --phase
// only where it has `phases`.
std::string soak_usage(const char* name, const SoakOptions& defaults, bool phases);

// The frame of a soak program named `name`: parses its options, lets `run`
// fill a report, prints the verdict on standard output. The exit status:
// 0 flat and identical, 1 not, 2 when the soak could not run or the command
// line is wrong (the reason on standard error); --help prints the usage and
// gives 0.
int soak_main(const char* name, int argc, char** argv, SoakOptions defaults,
              const std::function<void(const SoakOptions&, SoakReport&)>& run, bool phases = true);

}  // namespace soak
