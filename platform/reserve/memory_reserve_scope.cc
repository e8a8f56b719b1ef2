/*
 * Keeps one memory mapping for the whole process and a new-handler that unmaps it when an
 * allocation fails. Scopes share both: the first installs the handler, the last restores the
 * earlier one, and a release counter tells each scope whether the reserve went during its life.
 */
#include "platform/reserve/memory_reserve_scope.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>

namespace reserve {

namespace {

std::mutex scopes_mutex;
int live_scopes = 0;  // guarded by scopes_mutex
std::atomic<void*> reserve{nullptr};
std::atomic<std::uint64_t> releases{0};
std::atomic<std::new_handler> previous_handler{nullptr};

// Runs on whichever thread's operator new came up short: returning makes it
// try again.
void release_reserve() {
  // The exchange lets only one thread take the block; another that runs short at the same moment
  // sees null and goes on to the previous handler.
  if (void* block = reserve.exchange(nullptr)) {
    munmap(block, MemoryReserveScope::kBytes);
    releases.fetch_add(1);
    return;
  }
  if (const std::new_handler previous = previous_handler.load()) return previous();
  throw std::bad_alloc();
}

}  // namespace

MemoryReserveScope::MemoryReserveScope() {
  const std::lock_guard<std::mutex> lock(scopes_mutex);
  // A new scope maps the reserve again if an earlier one spent it. Throwing here leaves
  // live_scopes untouched, as the destructor will not run.
  if (reserve.load() == nullptr) {
    void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    reserve.store(block);
  }
  if (live_scopes++ == 0) previous_handler.store(std::set_new_handler(release_reserve));
  releases_at_start_ = releases.load();
}

MemoryReserveScope::~MemoryReserveScope() {
  const std::lock_guard<std::mutex> lock(scopes_mutex);
  // The mapping is kept for the next scope; only the handler is put back.
  if (--live_scopes == 0) std::set_new_handler(previous_handler.load());
}

bool MemoryReserveScope::spent() const { return releases.load() != releases_at_start_; }

}  // namespace reserve
