/*
 * Gathers failures from the threads of a run and turns them, with the growth of each series, into
 * one printed verdict. Failures and messages share a mutex.
 */
#include "tools/soak/soak_report.h"

namespace soak {

void SoakReport::fail(const std::string& what) {
  std::lock_guard lock(mutex_);
  if (problems_.size() < kKept) problems_.push_back(what);
  ++failures_;
}

std::size_t SoakReport::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

std::vector<std::string> SoakReport::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

// Takes the lock only through failures() and problems(), since the mutex is not recursive. With 25
// failures, 20 messages are printed and then "(5 more)".
bool SoakReport::print_verdict(std::size_t warm_up, const FlatnessLimits& limits, std::ostream& out) const {
  const std::size_t failed = failures();
  out << units() << " units run, " << checked() << " compared with their first run, " << failed
      << " went wrong\n";
  for (const std::string& p : problems()) out << "  " << p << '\n';
  if (failed > problems().size()) out << "  (" << failed - problems().size() << " more)\n";
  bool flat = true;
  for (const SoakSeries& s : series_) {
    for (const std::string& p : s.growth_problems(warm_up, limits)) {
      out << "  grew: " << p << '\n';
      flat = false;
    }
  }
  out << (failed == 0 && flat ? "flat and identical\n" : "FAILED\n") << std::flush;
  return failed == 0 && flat;
}

}  // namespace soak
