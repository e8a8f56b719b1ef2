/*
 * Slides a k_h x k_w window over each channel's map and keeps the largest value it meets. An input
 * row is one height step with the channels side by side, and the output keeps that layout with ow
 * columns per channel. The geometry has to be read by set_params before forward runs; forward
 * returns a reference to the layer's own buffer, which the next call overwrites.
 */
#include "sonaro/nn/isa/nn_max_pool2d.h"

#include <algorithm>
#include <limits>

#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string MaxPool2d::name() const { return "sonaro::MaxPool2d"; }

bool MaxPool2d::set_params(const sonaro::nn_params_t& args) {
  return read_geometry(args, "MaxPool2d", true);
}

std::shared_ptr<sonaro::nn_layer_t> MaxPool2d::clone() const {
  auto copy = std::make_shared<MaxPool2d>(*this);
  copy->output.resize(0, 0);
  return copy;
}

int MaxPool2d::type_id() const { return sonaro::LAYER_MAX_POOL2D; }

const dense_matrix_t& MaxPool2d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  const long channels = isize;
  const long width = feature_map_width("MaxPool2d", in, channels);
  const long height = in.rows();
  // A dilated kernel spans dil * (k - 1) + 1 cells: k = 3 with dil = 2 covers 5.
  const long oh = pooled_extent(height + 2L * pad_h, dil_h * (k_h - 1L) + 1, strd_h);
  const long ow = pooled_extent(width + 2L * pad_w, dil_w * (k_w - 1L) + 1, strd_w);
  output.setConstant(oh, channels * ow, std::numeric_limits<float>::lowest());
  for (long c = 0; c < channels; ++c)
    for (long i = 0; i < oh; ++i)
      for (long j = 0; j < ow; ++j) {
        float best = std::numeric_limits<float>::lowest();
        for (long l = 0; l < k_h; ++l) {
          const long r = i * strd_h + l * dil_h - pad_h;
          for (long m = 0; m < k_w; ++m) {
            const long x = j * strd_w + m * dil_w - pad_w;
            // A window of -3 and -2 that also touches the padding therefore yields 0, not -2.
            const bool inside = r >= 0 && r < height && x >= 0 && x < width;
            best = std::max(best, inside ? in(r, c * width + x) : 0.0f);
          }
        }
        output(i, c * ow + j) = best;
      }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
