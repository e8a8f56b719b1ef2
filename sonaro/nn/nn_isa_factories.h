#pragma once
// The only names each instruction-set library exports: its network and layer
// factories and its row kernel. Callers use the dispatching make_dnet /
// make_layer / posterior_kernel (nn_factory.h).

#include <cstdint>
#include <memory>

#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_layer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
// Posteriors of a row of n log scores into out; false for a row it leaves
// to the caller (sonaro/nn/isa/nn_row_posteriors.h).
using row_posteriors_fn = bool (*)(const float* in, long n, float* out);
SONARO_PROFILE_END
}  // namespace sonaro

#define SONARO_NN_DECLARE_FACTORIES(ns)                                                                        \
  namespace ns {                                                                                                \
  SONARO_PROFILE_BEGIN                                                                                          \
  /* Stores a new, empty network of this build for type 0; other types log and throw                          \
     sonaro::incorrect_use_exception "Can't support dnet type.", leaving `out` as it was. */                   \
  std::shared_ptr<sonaro::dnet_base_t>& make_dnet(std::shared_ptr<sonaro::dnet_base_t>& out, const int32_t& type); \
  /* Stores a new layer of this build for the type id; an id without a layer class logs and throws            \
     sonaro::incorrect_use_exception "Can't support layer type.", leaving `out` as it was. */                  \
  std::shared_ptr<sonaro::nn_layer_t>& make_layer(std::shared_ptr<sonaro::nn_layer_t>& out, const uint32_t& type); \
  sonaro::row_posteriors_fn make_posterior_kernel();                                                           \
  SONARO_PROFILE_END                                                                                            \
  }

SONARO_NN_DECLARE_FACTORIES(SSE2)
SONARO_NN_DECLARE_FACTORIES(AVX)
SONARO_NN_DECLARE_FACTORIES(AVX2)

#undef SONARO_NN_DECLARE_FACTORIES
