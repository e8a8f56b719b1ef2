#pragma once
// The platform allocator. Every block it hands out is plain malloc memory,
// so a block allocated here may be freed by the C++ runtime's default
// operator delete and the other way round (components exchange standard
// library objects with a host that does not route through nimbra).
// Thread-safe. The counters are relaxed atomics meant for tests.

#include <cstddef>
#include <cstdint>

#define NIMBRA_API __attribute__((visibility("default")))

// Set where component libraries route their operators through nimbra: in
// every build but AddressSanitizer's, which checks that a block is freed by
// the family that allocated it while blocks cross between a library and its
// host. ThreadSanitizer checks no such pairing.
#if !defined(SONARO_SANITIZED)
#define NIMBRA_ROUTES_COMPONENTS 1
#elif defined(__SANITIZE_THREAD__)
#define NIMBRA_ROUTES_COMPONENTS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIMBRA_ROUTES_COMPONENTS 1
#endif
#endif

// Allocates `size` bytes (at least 1); throws std::bad_alloc on failure.
NIMBRA_API void* nimbra_new(std::size_t size);
// As nimbra_new, but answers null on failure.
NIMBRA_API void* nimbra_new_nothrow(std::size_t size) noexcept;
// Frees a block of nimbra_new (null is ignored).
NIMBRA_API void nimbra_delete(void* block) noexcept;
// Frees a block whose requested size the caller knows.
NIMBRA_API void nimbra_delete_size(void* block, std::size_t size) noexcept;

// Blocks handed out by nimbra_new* and not yet given back to nimbra_delete*.
NIMBRA_API std::int64_t nimbra_live_allocations() noexcept;
// Sum of every size requested so far (monotonic).
NIMBRA_API std::uint64_t nimbra_allocated_bytes() noexcept;
// Sum of every size passed to nimbra_delete_size so far (monotonic).
NIMBRA_API std::uint64_t nimbra_sized_freed_bytes() noexcept;
