#include "tessaly/host_state.h"

#include <utility>

namespace tessaly {

std::string HostState::appVersion() const {
  std::lock_guard<std::mutex> hold(appVersionLock_);
  return appVersion_;
}

void HostState::setAppVersion(std::string version) {
  std::lock_guard<std::mutex> hold(appVersionLock_);
  appVersion_ = std::move(version);
}

HostState& host_state() {
  // Never destroyed: detached object threads may still count down after main.
  static HostState* state = new HostState();
  return *state;
}

}  // namespace tessaly
