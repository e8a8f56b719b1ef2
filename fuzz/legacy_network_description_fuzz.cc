// A legacy network description member: layer lines and their weight records,
// loaded as the legacy network component and bound to a legacy network.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model_component.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  log_t::instance().level = 0;  // the legacy log (fuzz::quiet_log quiets the current one)
  const std::string archive = fuzz::write_archive("net.zarc", {{"net.numpy", fuzz::as_text(data, size)}});
  std::shared_ptr<dnet_cache_t> component;
  try {
    component = std::make_shared<dnet_cache_t>("net", archive, nullptr, std::make_shared<dnet_extra_params_t>("net"));
  } catch (const engine_exception_base&) {
    return 0;
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
    return 0;
  }
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  if (!component->layers.empty() && net->set_model(component)) net->reset();
  return 0;
}
