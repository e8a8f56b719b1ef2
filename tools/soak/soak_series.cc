/*
 * Records the process gauges at checkpoints and judges growth against a single baseline.
 * Checkpoints are appended as the run goes on, and the judgement walks them in that order from the
 * baseline onwards. The points have no lock of their own.
 */
#include "tools/soak/soak_series.h"

#include <algorithm>
#include <cstdio>

namespace soak {

namespace {

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f%%", 100.0 * fraction);
  return text;
}

// Converts before subtracting, as unsigned values would wrap when memory shrinks: 100 to 97 gives
// -0.03. A base of 0 cannot be divided by, so any rise from it counts as 1.0, or 100%.
double growth(std::size_t base, std::size_t now) {
  if (base == 0) return now == 0 ? 0.0 : 1.0;
  return (static_cast<double>(now) - static_cast<double>(base)) / static_cast<double>(base);
}

}  // namespace

FlatnessLimits build_flatness_limits() {
  FlatnessLimits limits;
#if defined(SONARO_SANITIZED)
  limits.judge_resident = false;
#endif
  return limits;
}

void SoakSeries::checkpoint(std::size_t tasks, std::ostream& log) {
  const Checkpoint c{tasks, read_process_gauges()};
  points_.push_back(c);
  log << name_ << ": " << tasks << " tasks: " << to_string(c.gauges) << '\n' << std::flush;
}

std::vector<std::string> SoakSeries::growth_problems(std::size_t baseline_tasks,
                                                     const FlatnessLimits& limits) const {
  // The count must match exactly: with checkpoints every 1000 tasks, a baseline of 1500 is never
  // found.
  const auto base = std::find_if(points_.begin(), points_.end(),
                                 [&](const Checkpoint& c) { return c.tasks == baseline_tasks; });
  if (base == points_.end() || base + 1 == points_.end()) {
    return {name_ + ": no checkpoint at " + std::to_string(baseline_tasks) +
            " tasks and after it to compare"};
  }
  std::vector<std::string> problems;
  const ProcessGauges& b = base->gauges;
  // Each point is held against the baseline, not its predecessor, so slow creep adds up: 100,
  // 101.5 and 103 MB rise by under 2% a step, yet the last is 3% over.
  for (auto at = base + 1; at != points_.end(); ++at) {
    const ProcessGauges& g = at->gauges;
    const std::string where = name_ + " at " + std::to_string(at->tasks) + " tasks: ";
    const double rss = growth(b.resident_bytes, g.resident_bytes);
    if (limits.judge_resident && rss > limits.memory_growth) {
      problems.push_back(where + "resident memory " + percent(rss) + " over the baseline");
    }
    const double heap = growth(b.heap_bytes, g.heap_bytes);
    if (heap > limits.memory_growth) {
      problems.push_back(where + "heap in use " + percent(heap) + " over the baseline");
    }
    if (g.open_fds > b.open_fds) {
      problems.push_back(where + std::to_string(g.open_fds) + " open descriptors, " +
                         std::to_string(b.open_fds) + " at the baseline");
    }
    if (g.threads > b.threads) {
      problems.push_back(where + std::to_string(g.threads) + " threads, " +
                         std::to_string(b.threads) + " at the baseline");
    }
  }
  return problems;
}

}  // namespace soak
