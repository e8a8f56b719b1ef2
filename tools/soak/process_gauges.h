#pragma once
// What a long-running process watches to see that it does not grow: its
// resident memory, the heap its allocations hold, its open file
// descriptors and its threads.

#include <cstddef>
#include <string>

namespace soak {

struct ProcessGauges {
  std::size_t resident_bytes = 0;  // RSS from /proc/self/statm
  std::size_t heap_bytes = 0;      // bytes in live allocations (mallinfo2, or the sanitizer's count)
  std::size_t open_fds = 0;        // entries of /proc/self/fd, the listing's own excluded
  std::size_t threads = 0;         // entries of /proc/self/task
};

// Reads the four gauges of the calling process. Throws std::runtime_error
// when /proc cannot be read. Cost: a few system calls.
ProcessGauges read_process_gauges();

// "rss 41.2 MB, heap 12.0 MB, 5 fds, 9 threads".
std::string to_string(const ProcessGauges& g);

}  // namespace soak
