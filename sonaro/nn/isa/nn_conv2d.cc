/*
 * Convolves feature maps that arrive as a stream of rows, each row holding its channels one after
 * another. forward() copies new rows with their side padding into `pending`, computes the output
 * rows that the held rows and the padding due above allow, and keeps the rows later outputs still
 * read. Output comes from Winograd tiles, a direct row routine or a matrix product over gathered
 * patches, chosen by the settings and the number of rows. set_params() empties the weights, and
 * load() fills and packs them, before the first forward(). Clones share the weights, while each
 * has its own buffered rows.
 */
#include "sonaro/nn/isa/nn_conv2d.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_conv2d_rows.h"
#include "sonaro/nn/isa/nn_feature_map.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// Below this many input or output channels the tile transforms cost more than
// the products they save.
constexpr int32_t kWinogradMinChannels = 8;

// One record's values in file order; answers its number of shape entries.
int read_flat(sonaro::iof_t in, std::vector<float>& values) {
  std::vector<std::vector<float>> rows;
  const int entries = sonaro::read_numpy_tensor(std::move(in), rows);
  values.clear();
  for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  return entries;
}

}  // namespace

Conv2d::Conv2d() : params(std::make_shared<conv2d_params_t>()) {}

std::string Conv2d::name() const { return "sonaro::Conv2d"; }

bool Conv2d::set_params(const sonaro::nn_params_t& args) {
  // The activation goes back to 0, so set_activation() has to come after this call.
  act = 0;
  const bool read = sonaro::read_layer_settings("Conv2d", [&] {
    // Unlisted keys are ignored, and a setting that is not given keeps the member's present value.
    for (const auto& [key, value] : args) {
      const auto number = [&] { return sonaro::layer_int_setting(sonaro::kConv2dSettings, key, value); };
      if (key == "in_ch") in_ch = number();
      else if (key == "out_ch") out_ch = number();
      else if (key == "k_h") k_h = number();
      else if (key == "k_w") k_w = number();
      else if (key == "strd_h") strd_h = number();
      else if (key == "strd_w") strd_w = number();
      else if (key == "pad_h_left") pad_h_left = number();
      else if (key == "pad_h_right") pad_h_right = number();
      else if (key == "pad_w_left") pad_w_left = number();
      else if (key == "pad_w_right") pad_w_right = number();
      else if (key == "dil_h") dil_h = number();
      else if (key == "dil_w") dil_w = number();
    }
  });
  if (!read) return false;
  size = out_ch;
  isize = in_ch;
  // Gives the first stream its top padding even when reset() is not called before it.
  pad_rows_above = pad_h_left;
  if (in_ch < 0 || out_ch < 0 || k_h < 0 || k_w < 0) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d: negative channel count or kernel size";
    return false;
  }
  // The kernel is made when its tensors load, so sizes a description states
  // cost nothing until the weights back them; here they need only be
  // countable.
  long taps = 0;
  long values = 0;
  // The builtin reports a product that does not fit instead of wrapping. load() multiplies the
  // same sizes without a check and relies on this one.
  if (__builtin_mul_overflow(static_cast<long>(in_ch) * k_h, static_cast<long>(k_w), &taps) ||
      __builtin_mul_overflow(taps, static_cast<long>(out_ch), &values)) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d: a kernel of " << out_ch << " x " << in_ch << " x " << k_h << " x " << k_w
                                  << " values cannot be counted";
    return false;
  }
  // The emptied bias is what forward() tests to refuse running before load(). `params` is shared,
  // so existing clones lose their weights too.
  params->weight.resize(0, 0);
  params->bias.resize(0);
  params->packed_weight.clear();
  params->packed_bias.clear();
  params->short_tile_weight.clear();
  params->tall_tile_weight.clear();
  if (!check_strides("Conv2d", strd_h, strd_w)) return false;
  // A stride beyond the kernel's span would start the next output row past
  // the rows received so far.
  const long span = dil_h * (k_h - 1L) + 1;
  // Kernel height 3 with dilation 2 spans 5 rows, so a stride of 5 passes and 6 is refused. The
  // limit also keeps the row count that forward() hands to keep_last() from going below zero.
  if (strd_h > span) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d: vertical stride " << strd_h << " exceeds the kernel's span of " << span
                                  << " rows";
    return false;
  }
  return true;
}

bool Conv2d::load(sonaro::iof_t in) {
  std::vector<float> values;
  if (read_flat(in, values) != 4) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) cur_dim_size != 4";
    return false;
  }
  const long taps = static_cast<long>(in_ch) * k_h * k_w;
  if (static_cast<long>(values.size()) != taps * out_ch) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) " << values.size() << " weights for " << taps * out_ch;
    return false;
  }
  std::vector<float> bias;
  if (read_flat(in, bias) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) cur_dim_size != 1";
    return false;
  }
  if (static_cast<long>(bias.size()) != out_ch) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv2d::load(iof_t in) " << bias.size() << " biases for " << out_ch;
    return false;
  }
  // Both tensors have passed their checks, so a refused load leaves `params` as it was. Each row
  // is one output channel, and column (c * k_h + l) * k_w + m belongs to input channel c, kernel
  // row l and kernel column m, the order in which gather_patches() lays out its rows.
  params->weight = Eigen::Map<const dense_matrix_t>(values.data(), out_ch, taps);
  params->bias = Eigen::Map<const dense_vector_t>(bias.data(), out_ch);
  // Reads the weight and the bias just stored, so it has to come after both.
  pack_params();
  return true;
}

int Conv2d::input_size() const { return in_ch; }

int Conv2d::output_size() const { return out_ch; }

// Only the rows go. The next rows set the width anew because the buffer is empty, so the next
// stream may be wider or narrower.
void Conv2d::reset() {
  pad_rows_above = pad_h_left;
  pending.reset(pending.cols());
}

bool Conv2d::carries_state() const { return true; }

void Conv2d::keep_state() {
  kept_pending = pending;
  kept_pending_width = pending_width;
  kept_pad_rows_above = pad_rows_above;
}

// Swaps the buffered rows back, which spends the kept copy: one keep_state() serves one restore.
void Conv2d::restore_state() {
  std::swap(pending, kept_pending);
  pending_width = kept_pending_width;
  pad_rows_above = kept_pad_rows_above;
}

// The clone starts a stream of its own, with no buffered rows and the full top padding due.
std::shared_ptr<sonaro::nn_layer_t> Conv2d::clone() const {
  auto copy = std::make_shared<Conv2d>();
  copy->size = size;
  copy->isize = isize;
  copy->in_ch = in_ch;
  copy->out_ch = out_ch;
  copy->k_h = k_h;
  copy->k_w = k_w;
  copy->strd_h = strd_h;
  copy->strd_w = strd_w;
  copy->pad_h_left = pad_h_left;
  copy->pad_h_right = pad_h_right;
  copy->pad_w_left = pad_w_left;
  copy->pad_w_right = pad_w_right;
  copy->dil_h = dil_h;
  copy->dil_w = dil_w;
  copy->params = params;
  copy->pad_rows_above = pad_h_left;
  return copy;
}

char Conv2d::activation() const { return act; }

void Conv2d::set_activation(const char& id) { act = id; }

int Conv2d::type_id() const { return 11; }

void Conv2d::pack_params() {
  params->packed_weight = pack_conv2d_weight(params->weight);
  params->packed_bias = pack_conv2d_bias(params->bias);
  // Cleared before the test, so a layer that does not use tiles holds no tile weights from an
  // earlier load.
  params->short_tile_weight.clear();
  params->tall_tile_weight.clear();
  if (!winograd()) return;
  params->short_tile_weight = pack_conv2d_winograd_weight(params->weight, in_ch, 2);
  params->tall_tile_weight = pack_conv2d_winograd_weight(params->weight, in_ch, kConv2dTallTile);
}

// Asked when packing and again in forward(). It depends on the settings alone, so the tile weights
// exist whenever forward() takes that route.
bool Conv2d::winograd() const {
  return k_h == 3 && k_w == 3 && strd_h == 1 && strd_w == 1 && dil_h == 1 && dil_w == 1 && pad_w_left >= 0 &&
         pad_w_right >= 0 && in_ch >= kWinogradMinChannels && out_ch >= kWinogradMinChannels;
}

// Vertical stride and dilation are free here, because direct_row() picks each kernel row by
// pointer. A horizontal stride above 1 or a negative side padding leads to gather_patches()
// instead.
bool Conv2d::direct() const {
  return strd_w == 1 && dil_w >= 1 && k_w >= 1 && k_h >= 1 && pad_w_left >= 0 && pad_w_right >= 0;
}

// Width of one channel in a buffered row, side padding included: 80 values with 1 on each side
// take 82. Negative padding adds nothing here; gather_patches() accounts for it through its column
// shift.
long Conv2d::channel_stride(long width) const {
  return std::max(0, pad_w_left) + width + std::max(0, pad_w_right);
}

long Conv2d::append_pending(const dense_matrix_t& in) {
  // An empty block reports the width of the rows already held, so an empty final block can still
  // bring out the last outputs.
  if (in.rows() == 0) return pending.rows() == 0 ? 0 : pending_width;
  const long width = feature_map_width("Conv2d", in, in_ch);
  if (pending.rows() > 0 && width != pending_width)
    throw sonaro::runtime_exception("Conv2d: input width " + std::to_string(in.cols()) + ", earlier rows have " +
                                    std::to_string(pending_width * in_ch));
  const long stride = channel_stride(width);
  // With 2 channels of width 4 and padding 1 on each side, stride is 6 and channel 1's values lie
  // in columns 7 to 10. The slack follows the last channel.
  const long cols = in_ch * stride + conv2d_row_slack();
  if (pending.rows() == 0) {
    pending.reset(cols);
    pending_width = width;
  }
  auto rows = pending.append(in.rows());
  const long left = std::max(0, pad_w_left);
  const long right = stride - left - width;
  for (long r = 0; r < in.rows(); ++r) {
    float* dst = &rows(r, 0);
    const float* src = in.row(r).data();
    // Only the padding and the slack are zeroed: the values are written once.
    for (long c = 0; c < in_ch; ++c) {
      float* channel = dst + c * stride;
      std::fill_n(channel, left, 0.0f);
      std::copy_n(src + c * width, width, channel + left);
      std::fill_n(channel + left + width, right, 0.0f);
    }
    std::fill(dst + in_ch * stride, dst + cols, 0.0f);
  }
  return width;
}

void Conv2d::direct_row(long i, long out_width, long width) {
  const long height = pending.rows();
  tap_rows.resize(static_cast<size_t>(k_h));
  for (long l = 0; l < k_h; ++l) {
    const long r = i * strd_h + l * dil_h - pad_rows_above;
    // A null pointer stands for a row of padding, so zero rows are never stored. With one padding
    // row due, output 0 of a 3-row kernel gets null, row 0 and row 1. The pointers lead into
    // `pending` and hold only until it changes.
    tap_rows[static_cast<size_t>(l)] = r >= 0 && r < height ? pending.block(r, 1).data() : nullptr;
  }
  conv2d_row_shape_t shape;
  shape.in_ch = in_ch;
  shape.out_ch = out_ch;
  shape.k_h = k_h;
  shape.k_w = k_w;
  shape.dil_w = dil_w;
  shape.channel_stride = channel_stride(width);
  shape.out_width = out_width;
  conv2d_row(shape, tap_rows.data(), params->packed_weight.data(), params->packed_bias.data(), taps,
             output.row(i).data());
}

void Conv2d::winograd_rows(long out_rows, long out_width, long width) {
  const long height = pending.rows();
  // Padded rows 0 .. out_rows + 1, and one more that only a dropped row of a
  // last tile reads.
  const long count = out_rows + 3;
  tap_rows.resize(static_cast<size_t>(count));
  for (long p = 0; p < count; ++p) {
    // Stride and dilation are 1 on this route, so padded row p is simply buffered row p -
    // pad_rows_above.
    const long r = p - pad_rows_above;
    // The extra last entry stays null even where a real row is buffered, since no kept output
    // depends on it.
    tap_rows[static_cast<size_t>(p)] = r >= 0 && r < height && p < out_rows + 2 ? pending.block(r, 1).data() : nullptr;
  }
  conv2d_winograd_shape_t shape;
  shape.in_ch = in_ch;
  shape.out_ch = out_ch;
  shape.channel_stride = channel_stride(width);
  shape.out_width = out_width;
  tiles.run(shape, tap_rows.data(), out_rows, params->short_tile_weight.data(), params->tall_tile_weight.data(),
            params->packed_bias.data(), output.data(), output.cols());
}

// Lays out the inputs of output row i as a matrix with one row per kernel tap and one column per
// output column, so that weight * patches gives the whole output row.
void Conv2d::gather_patches(long i, long out_width, long width) {
  const long height = pending.rows();
  const long stride = channel_stride(width);
  const long left = std::max(0, pad_w_left);
  patches.resize(static_cast<long>(in_ch) * k_h * k_w, out_width);
  for (long m = 0; m < k_w; ++m) {
    // Output columns first .. end - 1 read inside the row, the others padding.
    const long shift = m * dil_w - pad_w_left;
    // Output column j reads input column j * strd_w + shift. For width 10, stride 2 and shift -1,
    // end is at most 6 and first is 1, since column 0 would read -1. The test for shift >= width
    // is needed because a negative dividend rounds towards zero and could yield 1 instead of 0.
    const long end = shift >= width ? 0 : std::min(out_width, (width - 1 - shift) / strd_w + 1);
    // Capped at end, so the lengths filled and copied below are never negative.
    const long first = std::min(end, shift >= 0 ? 0 : (strd_w - 1 - shift) / strd_w);
    for (long c = 0; c < in_ch; ++c)
      for (long l = 0; l < k_h; ++l) {
        float* patch = patches.row((c * k_h + l) * k_w + m).data();
        const long r = i * strd_h + l * dil_h - pad_rows_above;
        if (r < 0 || r >= height || first == end) {
          std::fill_n(patch, out_width, 0.0f);
          continue;
        }
        std::fill_n(patch, first, 0.0f);
        std::fill(patch + end, patch + out_width, 0.0f);
        // `left` steps over the padding stored in the row; shift has the padding already
        // subtracted, so first * strd_w + shift is a column of the unpadded input.
        const float* src = pending.block(r, 1).data() + c * stride + left + first * strd_w + shift;
        if (strd_w == 1)
          std::copy_n(src, end - first, patch + first);
        else
          for (long j = first; j < end; ++j, src += strd_w) patch[j] = *src;
      }
  }
}

const dense_matrix_t& Conv2d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  if (params->bias.size() != out_ch) throw sonaro::runtime_exception("Conv2d: its weights were never loaded");
  const long width = append_pending(in);
  const long height = pending.rows();
  const long top = pad_rows_above;
  const long padded = height + top + (ctx.final ? pad_h_right : 0);
  const long reach = dil_h * (k_h - 1L);
  // Worked out before the early return, so that an answer without rows still has its width.
  const long out_width = pooled_extent(width + pad_w_left + pad_w_right, dil_w * (k_w - 1L) + 1, strd_w);
  if (height == 0 || padded < reach + 1) {
    output.resize(0, out_ch * out_width);
    return output;
  }
  // Comes after the return above because the width is 0 when no rows have arrived, which is no
  // error.
  if (out_width == 0)
    throw sonaro::runtime_exception("Conv2d: kernel wider than the padded input width " + std::to_string(width));
  // With kernel height 3, stride 2, 6 rows held and 1 padding row above, padded is 7 and reach is
  // 2, giving 3 output rows.
  const long out_rows = (padded - reach - 1) / strd_h + 1;
  output.resize(out_rows, out_ch * out_width);
  // A single output row takes the direct route, whose conditions hold whenever winograd() does.
  if (winograd() && out_rows >= 2) {
    winograd_rows(out_rows, out_width, width);
  } else if (direct()) {
    for (long i = 0; i < out_rows; ++i) direct_row(i, out_width, width);
  } else {
    // One product per output row, out_ch x out_width: each channel's outputs
    // land contiguous in the row, and the patches stay in cache.
    for (long i = 0; i < out_rows; ++i) {
      gather_patches(i, out_width, width);
      // Views the output row as out_ch x out_width, so the product is written in place.
      Eigen::Map<dense_matrix_t> row(output.row(i).data(), out_ch, out_width);
      row.noalias() = params->weight * patches;
      row.colwise() += params->bias.transpose();
    }
  }
  // Follows the computation because all three routes read `pending`.
  if (ctx.final) {
    reset();
  } else {
    // The next output row starts out_rows * strd_h rows down the padded
    // rows; a padding taller than that step leaves zero rows still due.
    const long next_start = out_rows * strd_h;
    pad_rows_above = std::max(0L, top - next_start);
    // In the example of 3 output rows, the next one starts at padded row 6, so 1 buffered row is
    // kept and no padding is due. With 4 padding rows, stride 1 and 1 output row, 3 zero rows stay
    // due and no buffered row is dropped.
    pending.keep_last(height + top - next_start - pad_rows_above);
  }
  return output;
}

bool Conv2d::swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) {
  return swap_rebuilt(answered, output, other);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
