/*
 * Answers the level from one process-wide, mutex-guarded probe slot while a probe is set there,
 * and from cpu_info_t otherwise.
 */
#include "sonaro/engine/instruction_set_probe.h"

#include <mutex>

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

struct probe_slot_t {
  std::mutex mutex;
  std::function<int()> probe;
};

probe_slot_t& slot() {
  static probe_slot_t s;
  return s;
}

int processor_level() { return sonaro::cpu_info_t::instance().instruction_set(); }

}  // namespace

int current_instruction_set() {
  std::function<int()> probe;
  {
    // The probe is copied under the lock and called after it, so a probe may itself set the slot
    // without deadlock.
    std::lock_guard<std::mutex> lock(slot().mutex);
    probe = slot().probe;
  }
  return probe ? probe() : processor_level();
}

void set_instruction_set_probe_for_tests(std::function<int()> probe) {
  std::lock_guard<std::mutex> lock(slot().mutex);
  slot().probe = std::move(probe);
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
