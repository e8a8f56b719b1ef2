#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolvar/io/parameter_dict.h"

namespace tts::io {

// One dimension of a tensor as a configuration makes it, and the key of the
// setting that makes it; an empty key is a dimension left to the binder.
struct ConfiguredDim {
  int64_t size;
  std::string key;
};

// Refuses the tensor `name` when its rank differs from `dims` or a keyed
// dimension differs, before a layer of the configured size is allocated.
// Marks nothing used. Throws TTSException "Parameter not found." for an
// absent tensor, or
// Tensor shape mismatch in "name": the weights file holds [a,b], "key" v makes [c,d].
void check_configured_shape(const ParameterDict& parameters, const std::string& name,
                            const std::vector<ConfiguredDim>& dims);

}  // namespace tts::io
