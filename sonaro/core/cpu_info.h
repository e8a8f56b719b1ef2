#pragma once
// Which build of the network runtime runs: the processor and operating
// system are probed once per process, a model configuration may force a
// level, and the dispatchers read the level afresh at every creation.
//
// Levels: 0 unsupported, 1 SSE2, 2 AVX, 3 AVX2.

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum instruction_set_level : int {
  ISA_UNSUPPORTED = 0,
  ISA_SSE2 = 1,
  ISA_AVX = 2,
  ISA_AVX2 = 3,
};

struct cpuid_result_t {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// What the detection reads of the machine; tests supply their own.
class cpu_probe_t {
 public:
  virtual ~cpu_probe_t() = default;
  virtual cpuid_result_t cpuid(std::uint32_t leaf, std::uint32_t subleaf) const = 0;
  // Only called when the processor reports OSXSAVE.
  virtual std::uint64_t xgetbv(std::uint32_t index) const = 0;
};

// This machine's CPUID and XGETBV (all zero where they do not exist).
const cpu_probe_t& native_cpu_probe();

class cpu_info_t {
 public:
  // The process-wide record, probing the machine on the first call
  // (thread-safe) and logging "Detected instruction set: <name>".
  static cpu_info_t& instance();

  // Probes through `probe` and logs the detected level, like instance().
  explicit cpu_info_t(const cpu_probe_t& probe);

  // The forced level when one is in force, else the best detected one.
  int instruction_set() const;
  std::string instruction_set_name() const;
  // The best level the processor and operating system support.
  int detected_instruction_set() const;

  // "sse2", "avx" or "avx2" (exact, case-sensitive) force that level;
  // other texts change nothing. A level above what the machine supports is
  // refused with a logged warning, since its build would die of an illegal
  // instruction. Logs "Using instruction set: <name>" in every case.
  void force_instruction_set(std::string arch);

  static std::string level_name(int level);

  const bool os_avx;
  const bool hw_sse2;
  const bool hw_avx;
  const bool hw_avx2;
  // The AVX2 build of the network runtime also uses FMA instructions, so that
  // level needs this bit as well.
  const bool hw_fma;
  // Read without a lock by the dispatchers while an engine may force it.
  std::atomic<int> forced_level{0};

 private:
  struct features_t {
    bool os_avx = false, hw_sse2 = false, hw_avx = false, hw_avx2 = false, hw_fma = false;
  };
  static features_t probe(const cpu_probe_t& probe);
  explicit cpu_info_t(const features_t& features);
};

static_assert(std::is_trivially_destructible_v<cpu_info_t>,
              "usable until the very end of the process");

SONARO_PROFILE_END
}  // namespace sonaro
