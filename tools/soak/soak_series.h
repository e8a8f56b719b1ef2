#pragma once
// The gauges of a soak run, read every so many tasks, and the judgement
// whether the process stayed flat after its warm-up.

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/soak/process_gauges.h"

namespace soak {

struct Checkpoint {
  std::size_t tasks = 0;  // tasks finished when the gauges were read
  ProcessGauges gauges;
};

struct FlatnessLimits {
  // Largest growth of resident memory and of the heap over the baseline, as
  // a fraction of the baseline's value.
  double memory_growth = 0.02;
  // False where resident memory says nothing of the program: under the
  // address sanitizer freed blocks wait in its quarantine (256 MB) first.
  bool judge_resident = true;
  // Open descriptors and threads may not grow at all.
};

// The limits above, resident memory left unjudged in sanitizer builds.
FlatnessLimits build_flatness_limits();

class SoakSeries {
 public:
  // `name` heads the printed lines ("sorvik1 one at a time").
  explicit SoakSeries(std::string name) : name_(std::move(name)) {}

  // Reads the gauges now, after `tasks` tasks, and prints one line.
  void checkpoint(std::size_t tasks, std::ostream& log);
  // For tests and callers that read the gauges themselves.
  void add(const Checkpoint& c) { points_.push_back(c); }

  const std::vector<Checkpoint>& points() const { return points_; }
  const std::string& name() const { return name_; }

  // One message per gauge of a checkpoint after the one at `baseline_tasks`
  // that grew past `limits`; empty when the run stayed flat. A series with
  // no checkpoint at `baseline_tasks`, or none after it, is a problem too:
  // flatness was not shown.
  std::vector<std::string> growth_problems(std::size_t baseline_tasks,
                                           const FlatnessLimits& limits = {}) const;

 private:
  std::string name_;
  std::vector<Checkpoint> points_;
};

}  // namespace soak
