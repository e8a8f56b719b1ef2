/*
 * Convolves a feature map over time and width by rewriting the work as one matrix product. gather
 * lays out the input values under the kernel for every output position, the product with the
 * weight gives all channels at once, and forward then sorts the result back into one row per
 * output frame, adds the bias and applies the activation. set_params must precede load, which
 * checks the value counts against the channel and kernel settings. Clones share weight and bias,
 * while the returned matrix belongs to the layer and lasts until its next forward.
 */
#include "sorvik0/nn/isa/nn_conv2d.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_activation_kernels.h"
#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/nn/nn_activation.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// One record's values in file order; answers its number of shape entries.
int read_values(sonaro::iof_t in, std::vector<float>& values) {
  // The tensor's rows are joined end to end, so callers see one flat run of values whatever the
  // number of dimensions, and tell a weight from a bias by the returned count.
  std::vector<std::vector<float>> rows;
  const int entries = sonaro::read_numpy_tensor(std::move(in), rows);
  values.clear();
  for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  return entries;
}

bool refuse(const std::string& why) {
  SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d: " << why;
  return false;
}

// Activations that keep the width and so apply in place.
bool applicable(char id) { return id >= sonaro::ACT_NONE && id <= sonaro::ACT_SILU; }

}  // namespace

Conv2d::Conv2d() : params(std::make_shared<conv2d_params_t>()) {}

std::string Conv2d::name() const { return "sonaro::Conv2d"; }

bool Conv2d::set_params(const sonaro::nn_params_t& args) {
  // The padding mode is kept as text while the arguments are read and judged afterwards, where an
  // unsupported one can be refused with its own message.
  std::string mode_text;
  const bool read = sonaro::read_layer_settings("Conv2d", [&] {
    for (const auto& [key, value] : args) {
      const auto number = [&] { return sonaro::layer_int_setting(sonaro::kConv2dSettings, key, value); };
      if (key == "act")
        act = sonaro::parse_activation(value);
      else if (key == "in_ch")
        in_ch = number();
      else if (key == "out_ch")
        out_ch = number();
      else if (key == "k_h")
        k_h = number();
      else if (key == "k_w")
        k_w = number();
      else if (key == "strd_h")
        strd_h = number();
      else if (key == "strd_w")
        strd_w = number();
      else if (key == "pad_h")
        pad_h = number();
      else if (key == "pad_w")
        pad_w = number();
      else if (key == "dil_h")
        dil_h = number();
      else if (key == "dil_w")
        dil_w = number();
      else if (key == "pad_mode")
        mode_text = value;
    }
  });
  if (!read) return false;
  isize = in_ch;
  size = out_ch;
  // With no mode given, pad_mode keeps its present value, which is zeros for a new layer.
  if (mode_text == "zeros")
    pad_mode = PAD_ZEROS;
  else if (mode_text == "replicate")
    pad_mode = PAD_REPLICATE;
  // Any other mode would be run as zeros without a word.
  else if (!mode_text.empty())
    return refuse("padding mode '" + mode_text + "' is not supported");
  if (!applicable(act)) return refuse("activation " + sonaro::activation_code_name(act) + " is not supported");
  if (in_ch < 1 || out_ch < 1 || k_h < 1 || k_w < 1 || dil_h < 1 || dil_w < 1)
    return refuse("channels, kernel sizes and dilations must be at least 1");
  if (!check_strides("Conv2d", strd_h, strd_w)) return false;
  // A wider padding would make more output rows than the input has, out of
  // any proportion for a large dilation.
  const long span_h = (k_h - 1L) * dil_h + 1, span_w = (k_w - 1L) * dil_w + 1;
  // Kernel 3 with dilation 2 spans 5 positions, so a padding of up to 2 passes and 3 is refused.
  if (pad_h < 0 || pad_w < 0 || pad_h > span_h / 2 || pad_w > span_w / 2)
    return refuse("padding " + std::to_string(pad_h) + "/" + std::to_string(pad_w) + " beyond half the kernel's span " +
                  std::to_string(span_h) + "/" + std::to_string(span_w));
  return true;
}

bool Conv2d::load(sonaro::iof_t in) {
  std::vector<float> values;
  if (read_values(in, values) != 4) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) cur_dim_size != 4";
    return false;
  }
  // The cast makes the whole product run in long, so large settings do not overflow 32 bits. Two
  // input channels with a 3 x 3 kernel give 18 taps, and four output channels then need 72 values.
  const long taps = static_cast<long>(in_ch) * k_h * k_w;
  if (static_cast<long>(values.size()) != taps * out_ch) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) " << values.size() << " weights for " << taps * out_ch;
    return false;
  }
  std::vector<float> bias;
  if (read_values(in, bias) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) cur_dim_size != 1";
    return false;
  }
  if (static_cast<long>(bias.size()) != out_ch) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) " << bias.size() << " biases for " << out_ch;
    return false;
  }
  // The file holds all taps of one output channel together, so the values map to one row per
  // output channel; the transpose turns these into columns. This writes into the shared
  // parameters, so it belongs before any cloning.
  params->weight = Eigen::Map<const dense_matrix_t>(values.data(), out_ch, taps).transpose();
  params->bias = Eigen::Map<const dense_vector_t>(bias.data(), out_ch);
  return true;
}

int Conv2d::input_size() const { return in_ch; }

int Conv2d::output_size() const { return out_ch; }

std::shared_ptr<sonaro::nn_layer_t> Conv2d::clone() const {
  // The copy constructor shares the parameters by pointer but duplicates the matrices; emptying
  // them spares the clone buffers that forward resizes anyway.
  auto copy = std::make_shared<Conv2d>(*this);
  copy->patches.resize(0, 0);
  copy->product.resize(0, 0);
  copy->output.resize(0, 0);
  return copy;
}

char Conv2d::activation() const { return act; }

void Conv2d::set_activation(const char& id) { act = id; }

int Conv2d::type_id() const { return sonaro::LAYER_CONV2D; }

// For an extent of 10, position -1 becomes 0 and 12 becomes 9 when replicating, while both become
// -1 with zero padding. The extent must be at least 1, since clamp needs its lower bound not above
// its upper one.
long Conv2d::source_index(long position, long extent) const {
  if (pad_mode == PAD_REPLICATE) return std::clamp(position, 0L, extent - 1);
  return position >= 0 && position < extent ? position : -1;
}

void Conv2d::gather(const dense_matrix_t& in, long width, long out_rows, long out_width) {
  const long positions = out_rows * out_width;
  // One row per kernel tap and one column per output position, with output row j and column i at j
  // * out_width + i.
  patches.resize(static_cast<long>(in_ch) * k_h * k_w, positions);
  // Looked up once per kernel column, since the same input columns serve all channels and rows.
  columns.resize(static_cast<size_t>(out_width));
  for (long m = 0; m < k_w; ++m) {
    // The input column of every output column for this kernel column; -1: padding.
    for (long i = 0; i < out_width; ++i) columns[i] = source_index(m * dil_w + i * strd_w - pad_w, width);
    for (long c = 0; c < in_ch; ++c)
      for (long l = 0; l < k_h; ++l) {
        // The row must follow the weight's order: channel 1, kernel row 2, kernel column 0 of a 3
        // x 3 kernel is row (1 * 3 + 2) * 3 + 0 = 15.
        float* patch = patches.row((c * k_h + l) * k_w + m).data();
        for (long j = 0; j < out_rows; ++j, patch += out_width) {
          const long r = source_index(l * dil_h + j * strd_h - pad_h, in.rows());
          // A negative index means the whole input row is padding, so there is no row to point
          // into.
          if (r < 0) {
            std::fill_n(patch, out_width, 0.0f);
            continue;
          }
          const float* src = in.row(r).data() + c * width;
          for (long i = 0; i < out_width; ++i) patch[i] = columns[i] >= 0 ? src[columns[i]] : 0.0f;
        }
      }
  }
}

const dense_matrix_t& Conv2d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  const long width = feature_map_width("Conv2d", in, in_ch);
  const long span_h = (k_h - 1L) * dil_h + 1, span_w = (k_w - 1L) * dil_w + 1;
  const long out_width = pooled_extent(width + 2L * pad_w, span_w, strd_w);
  // No output width is an error once there are frames, whereas no output rows is an ordinary empty
  // answer, returned before gather runs.
  if (in.rows() > 0 && out_width == 0)
    throw sonaro::runtime_exception("Conv2d: kernel wider than the padded input width " + std::to_string(width));
  const long out_rows = in.rows() == 0 ? 0 : pooled_extent(in.rows() + 2L * pad_h, span_h, strd_h);
  output.resize(out_rows, out_ch * out_width);
  if (out_rows == 0) return output;
  // One product over every output position: out_ch x (out_rows x out_width).
  gather(in, width, out_rows, out_width);
  product.noalias() = params->weight.transpose() * patches;
  // The product holds one row per channel, the output one row per frame. With out_width 20, frame
  // 2 of channel 1 moves from columns 40 to 59 of product row 1 to columns 20 to 39 of output row
  // 2.
  for (long j = 0; j < out_rows; ++j)
    for (long o = 0; o < out_ch; ++o)
      output.row(j).segment(o * out_width, out_width) =
          product.row(o).segment(j * out_width, out_width).array() + params->bias(o);
  apply_activation_in_place(output, act);
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
