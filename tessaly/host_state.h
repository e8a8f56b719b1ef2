#pragma once
// The host's process-wide state. The main thread alone writes it; object
// threads change only the live-object count. What type 0 tells of the
// platform is read by object threads while the main thread may replace it:
// they get a copy taken under its lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tessaly {

struct HostState {
  std::uint64_t pipeNumber = 0;
  std::string dumpPath;       // UTF-8; empty without a dump directory
  std::string componentPath;  // UTF-8
  std::atomic<std::int32_t> liveObjects{0};

  std::string appVersion() const;
  std::int32_t appType() const { return appType_.load(std::memory_order_acquire); }
  void setAppVersion(std::string version);
  void setAppType(std::int32_t type) { appType_.store(type, std::memory_order_release); }

 private:
  mutable std::mutex appVersionLock_;
  std::string appVersion_;
  std::atomic<std::int32_t> appType_{0};
};

HostState& host_state();

}  // namespace tessaly
