#include "tessaly/host_state.h"

namespace tessaly {

HostState& host_state() {
  // Never destroyed: detached object threads may still count down after main.
  static HostState* state = new HostState();
  return *state;
}

}  // namespace tessaly
