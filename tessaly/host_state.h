#pragma once
// The host's process-wide state. The main thread alone writes it; object
// threads change only the live-object count.

#include <atomic>
#include <cstdint>
#include <string>

namespace tessaly {

struct HostState {
  std::uint64_t pipeNumber = 0;
  std::string dumpPath;       // UTF-8; empty without a dump directory
  std::string appVersion;
  std::int32_t appType = 0;
  std::string componentPath;  // UTF-8
  std::atomic<std::int32_t> liveObjects{0};
};

HostState& host_state();

}  // namespace tessaly
