/*
 * Wraps malloc and free with process-wide counters. The public functions share one allocate and
 * one release helper, so blocks are counted alike whichever form is used, and only the sized
 * delete also adds to the freed bytes.
 */
#include "platform/nimbra/nimbra.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Signed because freeing a block that came straight from malloc lowers the count without an
// earlier increase.
std::atomic<std::int64_t> live_allocations{0};
std::atomic<std::uint64_t> allocated_bytes{0};
std::atomic<std::uint64_t> sized_freed_bytes{0};

void* allocate(std::size_t size) noexcept {
  // malloc(0) may answer null; operator new must not.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    live_allocations.fetch_add(1, std::memory_order_relaxed);
    // Adds the size asked for, so a request for 0 adds 0 although one byte is allocated. Failed
    // requests are not counted.
    allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  }
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* nimbra_new(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* nimbra_new_nothrow(std::size_t size) noexcept { return allocate(size); }

void nimbra_delete(void* block) noexcept { release(block); }

void nimbra_delete_size(void* block, std::size_t size) noexcept {
  // Checked before adding, so a null block with size 40 leaves the total unchanged.
  if (block == nullptr) return;
  sized_freed_bytes.fetch_add(size, std::memory_order_relaxed);
  release(block);
}

std::int64_t nimbra_live_allocations() noexcept {
  return live_allocations.load(std::memory_order_relaxed);
}

std::uint64_t nimbra_allocated_bytes() noexcept {
  return allocated_bytes.load(std::memory_order_relaxed);
}

std::uint64_t nimbra_sized_freed_bytes() noexcept {
  return sized_freed_bytes.load(std::memory_order_relaxed);
}
