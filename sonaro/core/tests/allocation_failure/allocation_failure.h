#pragma once
// Makes one chosen heap allocation of the whole program fail, for tests that
// walk every allocation of an operation and check that each failure gives the
// operation's documented error, leaks nothing and leaves a retry working.
//
// Link allocation_failure.cc into a test program, never into a library, and
// never together with allocation_counter.h: it defines the C allocation entry
// points and the global operator new and delete, which replace the C
// library's (or the sanitizer's) for the whole process; like the standard
// operator new, a failed operator new asks the new-handler before it throws.
// With the environment
// variable ALLOCATION_FAILURE_REPORT set, each failure writes a line to
// standard error ("-- an allocation was made to fail"), after a backtrace
// when it is "backtrace".

#include <cstddef>
#include <cstdint>

#include "sonaro/core/tests/heap_in_use.h"

namespace sonaro::testing {

// The nth allocation from now (malloc family or operator new, any thread)
// fails once; 0 disarms.
void fail_allocation(std::uint64_t nth);
// Allocations asked for so far, failed ones included.
std::uint64_t allocations_asked();
// Allocations made to fail so far.
std::uint64_t failed_allocations();

}  // namespace sonaro::testing
