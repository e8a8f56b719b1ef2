#include "sonaro/frontend/frontend_registration.h"

#include "sonaro/core/proc_factory.h"
#include "sonaro/frontend/pcm_proc.h"

namespace sonaro {
namespace {

template <typename T>
proc_creator_t creator() {
  return [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> { return std::make_shared<T>(std::move(m)); };
}

}  // namespace

void register_frontend_types(proc_factory_t& factory) { factory.register_type("pcm", creator<pcm_proc_t>()); }

}  // namespace sonaro
