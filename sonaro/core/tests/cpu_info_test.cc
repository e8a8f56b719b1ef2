/*
 * Checks how the instruction-set level is worked out from CPUID and XGETBV answers, and how a
 * level can be forced. A fake probe returns fixed registers and records what it was asked, so
 * these results do not depend on the machine running the tests. Building a cpu_info_t logs one
 * line and each forcing call logs more; the fixture catches them through the process-wide log, and
 * a test must take the earlier lines before it checks new ones. The last test uses the real
 * processor and compares it with the kernel's list.
 */
#include "sonaro/core/cpu_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/log.h"

namespace {

using sonaro::cpu_info_t;
using sonaro::cpuid_result_t;

// The shift is done on an unsigned value, so bit 31 is well defined too; n must stay below 32.
constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }
constexpr std::uint32_t kSse2 = bit(26);    // leaf 1 EDX
constexpr std::uint32_t kOsxsave = bit(27);  // leaf 1 ECX
constexpr std::uint32_t kAvx = bit(28);      // leaf 1 ECX
constexpr std::uint32_t kAvx2 = bit(5);      // leaf 7 EBX
constexpr std::uint32_t kFma = bit(12);      // leaf 1 ECX

// A machine described by the registers it reports.
class fake_probe_t final : public sonaro::cpu_probe_t {
 public:
  // Four of the arguments have the same type, so a swapped pair compiles without a word. ECX comes
  // before EDX for leaf 1.
  fake_probe_t(std::uint32_t highest_leaf, std::uint32_t leaf1_ecx, std::uint32_t leaf1_edx,
               std::uint32_t leaf7_ebx, std::uint64_t xcr0)
      : highest_leaf_(highest_leaf), leaf1_ecx_(leaf1_ecx), leaf1_edx_(leaf1_edx),
        leaf7_ebx_(leaf7_ebx), xcr0_(xcr0) {}

  // Leaves 1 and 7 answer even when highest_leaf_ is lower, so code that skips the check of the
  // highest leaf picks up features it should not see and fails the tests.
  cpuid_result_t cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
    leaves.emplace_back(leaf, subleaf);
    cpuid_result_t r;
    if (leaf == 0) r.eax = highest_leaf_;
    if (leaf == 1) {
      r.ecx = leaf1_ecx_;
      r.edx = leaf1_edx_;
    }
    if (leaf == 7) r.ebx = leaf7_ebx_;
    return r;
  }
  std::uint64_t xgetbv(std::uint32_t index) const override {
    ++xgetbv_calls;
    return index == 0 ? xcr0_ : 0;
  }

  // Mutable because the probe's methods are const, yet must record the calls for the tests to
  // check.
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> leaves;
  mutable int xgetbv_calls = 0;

 private:
  std::uint32_t highest_leaf_, leaf1_ecx_, leaf1_edx_, leaf7_ebx_;
  std::uint64_t xcr0_;
};

// In XCR0, 0x7 sets the x87, SSE and AVX state bits, so the system saves everything that AVX
// needs. The second machine lacks both AVX2 and FMA.
const fake_probe_t avx2_machine() { return {7, kOsxsave | kAvx | kFma, kSse2, kAvx2, 0x7}; }
const fake_probe_t avx_machine() { return {7, kOsxsave | kAvx, kSse2, 0, 0x7}; }

class capture_t final : public sonaro::internal_log_handler_t {
 public:
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
  std::vector<std::pair<int, std::string>> lines;
};

class CpuInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_ = std::make_shared<capture_t>();
    sonaro::log_t::instance().set_handler(capture_);
  }
  // The log outlives the test, so the recorder is taken off; later lines would otherwise still go
  // to it.
  void TearDown() override { sonaro::log_t::instance().set_handler(nullptr); }
  // Hands over the lines and leaves the recorder empty, so each call returns just what was logged
  // since the one before.
  std::vector<std::pair<int, std::string>> take_lines() { return std::exchange(capture_->lines, {}); }

  std::shared_ptr<capture_t> capture_;
};

TEST_F(CpuInfo, DetectsLevelsFromTheReportedRegisters) {
  struct Case {
    const char* name;
    fake_probe_t probe;
    bool os_avx, sse2, avx, avx2;
    int level;
    const char* level_name;
  };
  // AVX needs OSXSAVE and both the SSE and AVX bits of XCR0: 0x3 and 0x4 each lack one, so the
  // level drops to 1 while the hardware flags stay true. Level 3 needs FMA besides AVX2. With a
  // highest leaf of 0 the hardware flags stay false although the probe would report them, while
  // os_avx is still expected true.
  const Case cases[] = {
      {"AVX2 with OS support", avx2_machine(), true, true, true, true, 3, "AVX2"},
      {"AVX2, OS saves no AVX state", {7, kOsxsave | kAvx, kSse2, kAvx2, 0x3},
       false, true, true, true, 1, "SSE2"},
      {"AVX2, OS saves only AVX state", {7, kOsxsave | kAvx, kSse2, kAvx2, 0x4},
       false, true, true, true, 1, "SSE2"},
      {"AVX2 without OSXSAVE", {7, kAvx, kSse2, kAvx2, 0x7}, false, true, true, true, 1, "SSE2"},
      {"AVX2 without FMA", {7, kOsxsave | kAvx, kSse2, kAvx2, 0x7}, true, true, true, true, 2, "AVX"},
      {"AVX only", avx_machine(), true, true, true, false, 2, "AVX"},
      {"leaf 7 beyond the highest leaf", {6, kOsxsave | kAvx, kSse2, kAvx2, 0x7},
       true, true, true, false, 2, "AVX"},
      {"SSE2 only", {7, 0, kSse2, 0, 0}, false, true, false, false, 1, "SSE2"},
      {"no standard leaves", {0, kOsxsave | kAvx, kSse2, kAvx2, 0x7},
       true, false, false, false, 0, "UNSUPPORTED"},
      {"nothing reported", {7, 0, 0, 0, 0}, false, false, false, false, 0, "UNSUPPORTED"},
  };
  for (const Case& c : cases) {
    const cpu_info_t info(c.probe);
    EXPECT_EQ(info.os_avx, c.os_avx) << c.name;
    EXPECT_EQ(info.hw_sse2, c.sse2) << c.name;
    EXPECT_EQ(info.hw_avx, c.avx) << c.name;
    EXPECT_EQ(info.hw_avx2, c.avx2) << c.name;
    EXPECT_EQ(info.instruction_set(), c.level) << c.name;
    EXPECT_EQ(info.instruction_set_name(), c.level_name) << c.name;
    // The whole list is compared, so a second line from the constructor would fail as well as a
    // wrong one.
    EXPECT_EQ(take_lines(), (std::vector<std::pair<int, std::string>>{
                                {sonaro::LOG_INFO,
                                 std::string("Detected instruction set: ") + c.level_name}}))
        << c.name;
  }
}

TEST_F(CpuInfo, ReadsOnlyWhatTheProcessorSaysExists) {
  // XGETBV is an invalid instruction while OSXSAVE is off, so it must not be run at all; a correct
  // level alone would not show that.
  const fake_probe_t no_osxsave(7, kAvx, kSse2, kAvx2, 0x7);
  const cpu_info_t a(no_osxsave);
  EXPECT_EQ(no_osxsave.xgetbv_calls, 0);

  // Asking for a leaf above the highest can return another leaf's data on real processors, so leaf
  // 7 must not even be queried here.
  const fake_probe_t low(6, kOsxsave | kAvx, kSse2, kAvx2, 0x7);
  const cpu_info_t b(low);
  EXPECT_EQ(low.xgetbv_calls, 1);
  for (const auto& [leaf, subleaf] : low.leaves) EXPECT_NE(leaf, 7u);

  const fake_probe_t full = avx2_machine();
  const cpu_info_t c(full);
  // Leaf 7 has subleaves, so the subleaf must be passed as 0 and not left to chance.
  EXPECT_EQ(full.leaves.back(), (std::pair<std::uint32_t, std::uint32_t>{7, 0}));
}

TEST_F(CpuInfo, ForcingAcceptsExactLowerCaseNamesOnly) {
  cpu_info_t info(avx2_machine());
  // Drops the detection line logged by the constructor, so the loop sees just the lines from
  // forcing.
  take_lines();
  struct Step {
    const char* arch;
    int level;
  };
  // A forced level stays until another valid value replaces it.
  const Step steps[] = {{"AVX2", 3}, {"avx512", 3}, {"", 3},     {"sse2", 1}, {"Sse2", 1},
                        {"avx ", 1}, {"avx", 2},    {"bogus", 2}, {"avx2", 3}};
  // Ignored names log the level in use as well, so each step expects exactly one line. For
  // example, "sse2" gives 1, "Sse2" and "avx " leave it there, and "avx" then raises it to 2.
  for (const Step& s : steps) {
    info.force_instruction_set(s.arch);
    EXPECT_EQ(info.instruction_set(), s.level) << s.arch;
    EXPECT_EQ(take_lines(), (std::vector<std::pair<int, std::string>>{
                                {sonaro::LOG_INFO, "Using instruction set: " +
                                                       cpu_info_t::level_name(s.level)}}))
        << s.arch;
  }
}

TEST_F(CpuInfo, ForcedLevelAboveTheMachineIsRefusedWithAWarning) {
  cpu_info_t info(avx_machine());
  take_lines();
  info.force_instruction_set("avx2");
  EXPECT_EQ(info.instruction_set(), 2);
  // Zero means that nothing is forced: the refused request was not stored, and the detected level
  // 2 applies.
  EXPECT_EQ(info.forced_level.load(), 0);
  const auto lines = take_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, sonaro::LOG_ERROR);
  EXPECT_EQ(lines[0].second, "Instruction set AVX2 is not supported by this machine, keeping AVX");
  EXPECT_EQ(lines[1], (std::pair<int, std::string>{sonaro::LOG_INFO, "Using instruction set: AVX"}));

  // An earlier forced level stays in force when a later one is refused.
  info.force_instruction_set("sse2");
  info.force_instruction_set("avx2");
  EXPECT_EQ(info.instruction_set(), 1);

  // This machine has level 0, so even the lowest name is above it and is refused.
  cpu_info_t bare(fake_probe_t(0, 0, 0, 0, 0));
  bare.force_instruction_set("sse2");
  EXPECT_EQ(bare.instruction_set(), 0);
}

// The kernel's own reading of the processor (the flags of /proc/cpuinfo,
// which it lists only when it also enables them) decides the level.
TEST_F(CpuInfo, ProcessWideRecordAgreesWithTheKernel) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(in, line)) {
    // The kernel repeats the flags for each processor; the first such line is enough, and the loop
    // stops after it.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string f; words >> f;) flags.insert(f);
    break;
  }
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  // FMA is required together with AVX2, as in the detection itself; otherwise a machine without
  // FMA would be expected at level 3 here but detected at 2.
  const bool sse2 = flags.count("sse2"), avx = flags.count("avx"), avx2 = flags.count("avx2") && flags.count("fma");
  const int expected = avx && avx2 ? 3 : avx ? 2 : sse2 ? 1 : 0;
  cpu_info_t& info = cpu_info_t::instance();
  EXPECT_EQ(&info, &cpu_info_t::instance());
  EXPECT_EQ(info.detected_instruction_set(), expected);
  EXPECT_EQ(info.hw_sse2, sse2);
  EXPECT_EQ(info.hw_avx, avx);
}

}  // namespace
