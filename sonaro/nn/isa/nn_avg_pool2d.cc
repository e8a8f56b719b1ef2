/*
 * Averages a sliding window over each channel separately. An input row is one step of height and
 * holds the channels side by side, width columns each; the output keeps that layout with the
 * pooled width.
 */
#include "sonaro/nn/isa/nn_avg_pool2d.h"

#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string AvgPool2d::name() const { return "sonaro::AvgPool2d"; }

bool AvgPool2d::set_params(const sonaro::nn_params_t& args) {
  return read_geometry(args, "AvgPool2d", false);
}

std::shared_ptr<sonaro::nn_layer_t> AvgPool2d::clone() const {
  // The copy takes the pooling geometry; the last result is dropped.
  auto copy = std::make_shared<AvgPool2d>(*this);
  copy->output.resize(0, 0);
  return copy;
}

int AvgPool2d::type_id() const { return sonaro::LAYER_AVG_POOL2D; }

const dense_matrix_t& AvgPool2d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  const long channels = isize;
  const long width = feature_map_width("AvgPool2d", in, channels);
  const long height = in.rows();
  const long oh = pooled_extent(height + 2L * pad_h, k_h, strd_h);
  const long ow = pooled_extent(width + 2L * pad_w, k_w, strd_w);
  output.setZero(oh, channels * ow);
  // At a corner with padding 1, a 2 x 2 window covers one real cell: a value of 8 there gives 8 /
  // 4 = 2.
  const float window = static_cast<float>(k_h) * static_cast<float>(k_w);
  for (long c = 0; c < channels; ++c)
    for (long i = 0; i < oh; ++i)
      for (long j = 0; j < ow; ++j) {
        float sum = 0.0f;
        for (long l = 0; l < k_h; ++l) {
          // Padding is never stored: positions outside the map are skipped, which counts them as
          // zeros. With k_h = 3 and pad_h = 1, output row 0 covers rows -1, 0 and 1, and row -1
          // adds nothing.
          const long r = i * strd_h + l - pad_h;
          if (r < 0 || r >= height) continue;
          for (long m = 0; m < k_w; ++m) {
            const long x = j * strd_w + m - pad_w;
            if (x >= 0 && x < width) sum += in(r, c * width + x);
          }
        }
        output(i, c * ow + j) = sum / window;
      }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
