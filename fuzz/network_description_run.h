#pragma once
// The body of both generations' network description targets: the member is
// loaded as the network component of the profile the including translation
// unit is compiled in and bound to a network of that profile, which is
// answered (nullptr when the member was refused or has no layers).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model_component.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"

namespace {

std::shared_ptr<sonaro::dnet_base_t> load_network_description(const std::string& member) {
  using namespace sonaro;
  const std::string archive = fuzz::write_archive("net.zarc", {{"net.numpy", member}});
  std::shared_ptr<dnet_cache_t> component;
  try {
    component = std::make_shared<dnet_cache_t>("net", archive, nullptr, std::make_shared<dnet_extra_params_t>("net"));
  } catch (const engine_exception_base&) {
    return nullptr;
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
    return nullptr;
  }
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  if (component->layers.empty() || !net->set_model(component)) return nullptr;
  net->reset();
  return net;
}

}  // namespace
