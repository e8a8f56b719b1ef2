#pragma once
// What a soak run found: its gauge series, how many units of work it ran
// and compared, and the units that went wrong. Shared by the threads of a
// run: `fail` and the counters may be called from any of them.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tools/soak/soak_series.h"

namespace soak {

class SoakReport {
 public:
  SoakReport() = default;
  SoakReport(const SoakReport&) = delete;
  SoakReport& operator=(const SoakReport&) = delete;

  // The reference stays valid while the report lives.
  SoakSeries& add_series(std::string name) { return series_.emplace_back(std::move(name)); }
  const std::deque<SoakSeries>& series() const { return series_; }

  void count_unit() { ++units_; }
  void count_checked() { ++checked_; }
  // Keeps the first few messages; counts them all.
  void fail(const std::string& what);

  std::size_t units() const { return units_; }
  std::size_t checked() const { return checked_; }
  std::size_t failures() const;
  std::vector<std::string> problems() const;

  // Prints the totals, the problems and every series' growth past the
  // warm-up of `warm_up` units; true when there was neither.
  bool print_verdict(std::size_t warm_up, const FlatnessLimits& limits, std::ostream& out) const;

 private:
  static constexpr std::size_t kKept = 20;

  std::deque<SoakSeries> series_;
  std::atomic<std::size_t> units_{0};
  std::atomic<std::size_t> checked_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
  std::size_t failures_ = 0;
};

}  // namespace soak
