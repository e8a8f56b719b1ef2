/*
 * Reads the feature count and the per-feature vectors of a normalisation layer, turning a refused
 * setting or a record that does not fit into a failure result.
 */
#include "sonaro/nn/isa/nn_norm_params.h"

#include <string>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

int32_t num_features_param(const std::vector<std::pair<std::string, std::string>>& args, const char* layer) {
  int32_t n = 0;
  const bool read = sonaro::read_layer_settings(layer, [&] {
    // When the key is repeated, the last value wins.
    for (const auto& [key, value] : args)
      if (key == "num_features") n = sonaro::layer_int_setting(sonaro::kNormSettings, key, value);
  });
  return read ? n : -1;
}

bool load_feature_vectors(sonaro::iof_t in, std::initializer_list<dense_vector_t*> targets, long length,
                          const char* rank_message) {
  // Each record passes through a local vector, so a refused one leaves its own target alone.
  // Targets filled before it keep their new values, so after false the set may be half replaced.
  for (dense_vector_t* target : targets) {
    dense_vector_t v;
    if (load_numpy_vector(in, v) != 1) {
      SONARO_LOG(sonaro::LOG_ERROR) << rank_message;
      return false;
    }
    if (v.size() != length) {
      SONARO_LOG(sonaro::LOG_ERROR) << rank_message << ": " << v.size() << " values for " << length << " features";
      return false;
    }
    *target = std::move(v);
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
