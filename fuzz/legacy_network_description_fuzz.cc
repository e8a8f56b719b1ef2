// A legacy network description member (layer lines and their weight
// records), loaded as the legacy network component and bound to a legacy
// network, then that network's option text. The input is the member,
// kPartSeparator, the options.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/network_description_run.h"
#include "sonaro/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::log_t::instance().level = 0;  // the legacy log (fuzz::quiet_log quiets the current one)
  const std::vector<std::string> parts = sonaro::fuzz::split_parts(data, size, 2);
  std::shared_ptr<sonaro::dnet_base_t> net = load_network_description(parts[0]);
  if (!net) return 0;
  try {
    net->set_options(parts[1]);
  } catch (const sonaro::engine_exception_base&) {  // an unknown key, a fade that is not a number
  } catch (const std::exception& e) {
    if (!sonaro::fuzz::is_conversion_error(e)) throw;
  }
  return 0;
}
