#pragma once

#include <cstddef>
#include <cstdint>

namespace reserve {

// While a scope lives, an operator new that finds the heap short gets a
// reserve released and tries again, so work that cannot unwind (a library
// that is not exception-safe, a destructor that allocates) finishes and
// leaves everything to its owners; the caller then sees that the reserve was
// spent and decides what the work's result is worth. A second shortage in
// the same scope falls through to the previous new-handler, or
// std::bad_alloc.
//
// The reserve is an anonymous mapping never written: it holds address space
// and commit charge, not resident memory. Scopes may overlap across threads
// and nest; the handler is installed while any is alive and the previous one
// restored after the last. Constructing a scope throws std::bad_alloc when
// the reserve is spent and cannot be taken again.
class MemoryReserveScope {
 public:
  // Enough for the largest call into RE2 or OpenFst with the bundled voice
  // to finish on the reserve alone: normalising a sentence of the longest a
  // sentence may be (300 characters) needs 1.6 MiB, loading its grammars 0.6.
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  MemoryReserveScope();
  ~MemoryReserveScope();
  MemoryReserveScope(const MemoryReserveScope&) = delete;
  MemoryReserveScope& operator=(const MemoryReserveScope&) = delete;

  // Whether any thread's allocation was given the reserve since this scope
  // began: memory ran short during it.
  bool spent() const;

 private:
  std::uint64_t releases_at_start_;
};

}  // namespace reserve
