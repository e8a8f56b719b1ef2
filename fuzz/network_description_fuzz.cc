// A network description member: layer lines and their weight records,
// loaded as the network component and bound to a network.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/network_description_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  load_network_description(sonaro::fuzz::as_text(data, size));
  return 0;
}
