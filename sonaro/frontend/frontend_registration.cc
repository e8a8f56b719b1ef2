/*
 * Ties each front-end type name to a function that builds its processor and hands these pairs to
 * the factory. The creators share one signature, so a processor can be built from a model pointer
 * without its class being known.
 */
#include "sonaro/frontend/frontend_registration.h"

#include "sonaro/core/proc_factory.h"
#include "sonaro/frontend/cms_proc.h"
#include "sonaro/frontend/conv_proc.h"
#include "sonaro/frontend/delta_proc.h"
#include "sonaro/frontend/feat_proc.h"
#include "sonaro/frontend/map_proc.h"
#include "sonaro/frontend/noise_proc.h"
#include "sonaro/frontend/pcm_proc.h"
#include "sonaro/frontend/torch_feat_proc.h"
#include "sonaro/frontend/win_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// T must derive from proc_t and be constructible from a shared model pointer. The explicit return
// type turns the shared_ptr<T> into the base pointer that the common signature needs.
template <typename T>
proc_creator_t creator() {
  return [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> { return std::make_shared<T>(std::move(m)); };
}

}  // namespace

void register_frontend_types(proc_factory_t& factory) {
  factory.register_type("pcm", creator<pcm_proc_t>());
  factory.register_type("feat", creator<feat_proc_t>());
  factory.register_type("torch_feat", creator<torch_feat_proc_t>());
  factory.register_type("noise", creator<noise_proc_t>());
  factory.register_type("cms", creator<cms_proc_t>());
  factory.register_type("delta", creator<delta_proc_t>());
  factory.register_type("win", creator<win_proc_t>());
  factory.register_type("map", creator<map_proc_t>());
  factory.register_type("conv", creator<conv_proc_t>());
}

SONARO_PROFILE_END
}  // namespace sonaro
