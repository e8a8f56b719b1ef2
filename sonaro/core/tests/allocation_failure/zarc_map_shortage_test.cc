// Opening a member of an archive with an allocation failing at each point in
// turn: the open succeeds or fails as a shortage (std::bad_alloc), never as an
// archive that cannot be read or is no archive (the system names some
// shortages ENOMEM; libzip names some of its own a file that is no archive,
// or an internal error). Runs in a child, so that this process's first
// archive open stays for the crypto start test.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "sonaro/core/tests/allocation_failure/bundled_config_read.h"
#include "sonaro/core/zarc_map.h"

namespace sonaro {
namespace {

using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::heap_bytes_in_use;
using sonaro::testing::read_bundled_config;

// The archive's opening comes first: every one of its points, then a sample
// of the key derivation's thousands of like allocations.
constexpr std::uint64_t kEveryPoint = 400;
constexpr std::uint64_t kStride = 97;

// The number of points whose shortage failed the open as something else (an
// archive that does not read, or is no archive), each said on standard error.
int walk() {
  const char* shortage = std::strerror(ENOMEM);
  if (!read_bundled_config()) return 1;  // the cryptography started, outside the walk
  const std::uint64_t start = allocations_asked();
  if (!read_bundled_config()) return 1;
  const std::uint64_t points = allocations_asked() - start;
  int faults = 0;
  for (std::uint64_t nth = 1; nth <= points && faults < 5; nth += nth < kEveryPoint ? 1 : kStride) {
    fail_allocation(nth);
    try {
      if (!read_bundled_config()) {
        std::fprintf(stderr, "point %llu: the archive was taken for a damaged one\n",
                     static_cast<unsigned long long>(nth));
        ++faults;
      }
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
      if (std::strstr(e.what(), shortage) != nullptr) {
        std::fprintf(stderr, "point %llu: %s\n", static_cast<unsigned long long>(nth), e.what());
        ++faults;
      }
    }
    fail_allocation(0);
  }
  return faults;
}

// A member opened from an archive already open, failing at each point: the
// archive keeps what it kept before (a member opened but not yet handed to
// its reader when a later step throws stays in the archive's list of open
// files until the archive closes).
constexpr std::size_t kKeptSlack = 256;

int walk_member_opens() {
  zarc_map_t map;
  const auto open_config = [&] {
    return !map.open_file(BUNDLED_MODEL, "config.json", member_kind_t::configuration)->read_line('\n').empty();
  };
  if (!open_config() || !open_config()) return 1;
  const std::uint64_t start = allocations_asked();
  if (!open_config()) return 1;
  const std::uint64_t points = allocations_asked() - start;
  int faults = 0;
  // The member's own points come after the key derivation's thousands: every
  // point at both ends, a sample between.
  const auto next = [&](std::uint64_t nth) { return nth < kEveryPoint || nth + kEveryPoint > points ? 1 : kStride; };
  for (std::uint64_t nth = 1; nth <= points && faults < 5; nth += next(nth)) {
    const std::size_t before = heap_bytes_in_use();
    fail_allocation(nth);
    try {
      open_config();
    } catch (const std::exception&) {
    }
    fail_allocation(0);
    const std::size_t after = heap_bytes_in_use();
    if (after > before + kKeptSlack) {
      std::fprintf(stderr, "point %llu: %zu bytes kept\n", static_cast<unsigned long long>(nth), after - before);
      ++faults;
    }
  }
  return faults;
}

void expect_child_passes(int (*body)()) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(body());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(ZarcMapShortage, AShortageTheSystemNamesWhileAnArchiveOpensIsAShortage) { expect_child_passes(walk); }

TEST(ZarcMapShortage, AMemberOpenFailingAtAnyPointLeavesItsArchiveAsItWas) {
  expect_child_passes(walk_member_opens);
}

}  // namespace
}  // namespace sonaro
