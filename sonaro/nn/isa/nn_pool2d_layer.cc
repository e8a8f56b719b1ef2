/*
 * Turns the description's key and value pairs into the window geometry that the derived pooling
 * layers use in forward. Keys that are not named here are passed over, and a key that is absent
 * leaves its field as it was.
 */
#include "sonaro/nn/isa/nn_pool2d_layer.h"

#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

int nn_pool2d_layer_t::input_size() const { return isize; }

int nn_pool2d_layer_t::output_size() const { return size; }

bool nn_pool2d_layer_t::read_geometry(const sonaro::nn_params_t& args, const char* layer, bool dilated) {
  size = isize = -1;
  const bool read = sonaro::read_layer_settings(layer, [&] {
    for (const auto& [key, value] : args) {
      // Called only once a key has matched, so the value of an unknown key is never parsed.
      const auto number = [&] {
        return sonaro::layer_int_setting(dilated ? sonaro::numeric_settings_t(sonaro::kPool2dSettings)
                                                 : sonaro::kAvgPool2dSettings,
                                         key, value);
      };
      if (key == "k_h") k_h = number();
      else if (key == "k_w") k_w = number();
      else if (key == "strd_h") strd_h = number();
      else if (key == "strd_w") strd_w = number();
      else if (key == "pad_h") pad_h = number();
      else if (key == "pad_w") pad_w = number();
      else if (dilated && key == "dil_h") dil_h = number();
      else if (dilated && key == "dil_w") dil_w = number();
    }
  });
  if (!read) return false;
  // Checked after the whole list, so a stride that was never given, still at its initial 0, is
  // refused too.
  return check_strides(layer, strd_h, strd_w);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
