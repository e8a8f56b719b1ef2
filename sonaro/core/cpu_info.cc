/*
 * Works out the highest vector instruction level the machine can run and which level is in force.
 * A probe supplies raw registers, their bits become flags, detected_instruction_set ranks the
 * flags, and a forced level overrides that ranking. The flags are fixed at construction, so
 * forced_level is the only state that changes afterwards.
 */
#include "sonaro/core/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

class native_probe_t final : public cpu_probe_t {
 public:
  cpuid_result_t cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
    cpuid_result_t r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
  }
  std::uint64_t xgetbv(std::uint32_t index) const override {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t lo = 0, hi = 0;
    // XGETBV raises an illegal instruction fault unless the operating system has enabled it, so
    // the caller has to test OSXSAVE first. The result arrives as two 32-bit halves, high in EDX
    // and low in EAX.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (std::uint64_t{hi} << 32) | lo;
#else
    (void)index;
    return 0;
#endif
  }
};

int level_of(const std::string& arch) {
  if (arch == "sse2") return ISA_SSE2;
  if (arch == "avx") return ISA_AVX;
  if (arch == "avx2") return ISA_AVX2;
  return ISA_UNSUPPORTED;
}

}  // namespace

const cpu_probe_t& native_cpu_probe() {
  static const native_probe_t probe;
  return probe;
}

cpu_info_t::features_t cpu_info_t::probe(const cpu_probe_t& probe) {
  features_t f;
  // OSXSAVE (bit 27) and AVX (bit 28): only then may XGETBV run, and the
  // operating system must save both SSE and AVX state (XCR0 bits 1 and 2).
  const cpuid_result_t leaf1 = probe.cpuid(1, 0);
  if ((leaf1.ecx & bit(27)) != 0 && (leaf1.ecx & bit(28)) != 0) {
    // Both bits of the mask must be set: an XCR0 of 7 passes, while 3 leaves 2 after masking and
    // fails.
    f.os_avx = (probe.xgetbv(0) & 6) == 6;
  }
  // A processor may answer a leaf above its highest with another leaf's data, so leaf 7 is read
  // only when it exists.
  const std::uint32_t highest_leaf = probe.cpuid(0, 0).eax;
  if (highest_leaf >= 1) {
    const cpuid_result_t info = probe.cpuid(1, 0);
    f.hw_sse2 = (info.edx & bit(26)) != 0;
    f.hw_avx = (info.ecx & bit(28)) != 0;
    f.hw_fma = (info.ecx & bit(12)) != 0;
  }
  if (highest_leaf >= 7) f.hw_avx2 = (probe.cpuid(7, 0).ebx & bit(5)) != 0;
  return f;
}

cpu_info_t::cpu_info_t(const features_t& f)
    : os_avx(f.os_avx), hw_sse2(f.hw_sse2), hw_avx(f.hw_avx), hw_avx2(f.hw_avx2), hw_fma(f.hw_fma) {}

// The flags are const, so they are all gathered by the static probe before the members are
// initialised. The log line runs last and sees the finished object.
cpu_info_t::cpu_info_t(const cpu_probe_t& probe) : cpu_info_t(cpu_info_t::probe(probe)) {
  SONARO_LOG(LOG_INFO) << "Detected instruction set: " << instruction_set_name();
}

cpu_info_t& cpu_info_t::instance() {
  static cpu_info_t info(native_cpu_probe());
  return info;
}

int cpu_info_t::detected_instruction_set() const {
  // Tested from the highest level down. A processor with AVX2 but no FMA falls through to AVX, and
  // without os_avx even that one is reported as SSE2.
  if (hw_avx2 && hw_fma && os_avx) return ISA_AVX2;
  if (hw_avx && os_avx) return ISA_AVX;
  if (hw_sse2) return ISA_SSE2;
  return ISA_UNSUPPORTED;
}

int cpu_info_t::instruction_set() const {
  // Zero means nothing is forced, which holds because force_instruction_set never stores
  // ISA_UNSUPPORTED. Relaxed order is enough, as no other data is published along with the level.
  const int forced = forced_level.load(std::memory_order_relaxed);
  return forced != 0 ? forced : detected_instruction_set();
}

std::string cpu_info_t::level_name(int level) {
  switch (level) {
    case ISA_SSE2: return "SSE2";
    case ISA_AVX: return "AVX";
    case ISA_AVX2: return "AVX2";
    default: return "UNSUPPORTED";
  }
}

std::string cpu_info_t::instruction_set_name() const { return level_name(instruction_set()); }

void cpu_info_t::force_instruction_set(std::string arch) {
  const int level = level_of(arch);
  if (level != ISA_UNSUPPORTED) {
    // Relies on the levels being numbered in rising order. It compares with the detected level and
    // not the one in force, so "avx2" can still follow an earlier "sse2".
    if (level > detected_instruction_set()) {
      SONARO_LOG(LOG_ERROR) << "Instruction set " << level_name(level)
                            << " is not supported by this machine, keeping "
                            << instruction_set_name();
    } else {
      forced_level.store(level, std::memory_order_relaxed);
    }
  }
  SONARO_LOG(LOG_INFO) << "Using instruction set: " << instruction_set_name();
}

SONARO_PROFILE_END
}  // namespace sonaro
