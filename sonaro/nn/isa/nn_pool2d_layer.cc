#include "sonaro/nn/isa/nn_pool2d_layer.h"

#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

int nn_pool2d_layer_t::input_size() const { return isize; }

int nn_pool2d_layer_t::output_size() const { return size; }

bool nn_pool2d_layer_t::read_geometry(const sonaro::nn_params_t& args, const char* layer, bool dilated) {
  size = isize = -1;
  for (const auto& [key, value] : args) {
    if (key == "k_h") k_h = std::stoi(value);
    else if (key == "k_w") k_w = std::stoi(value);
    else if (key == "strd_h") strd_h = std::stoi(value);
    else if (key == "strd_w") strd_w = std::stoi(value);
    else if (key == "pad_h") pad_h = std::stoi(value);
    else if (key == "pad_w") pad_w = std::stoi(value);
    else if (dilated && key == "dil_h") dil_h = std::stoi(value);
    else if (dilated && key == "dil_w") dil_w = std::stoi(value);
  }
  return check_strides(layer, strd_h, strd_w);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
