/*
 * Convolves a stream of frames that arrives in blocks. Each forward() adds its rows to `frames`,
 * counts the outputs that the buffered frames and the padding still due allow, computes them by
 * one of three routes, and lets consume() drop what no later output reads. `frames` and
 * `pending_pad` together are the stream's position, so reset(), keep_state() and restore_state()
 * handle them as a pair. The weights sit in `params`, which clones share. Calls go set_params(),
 * load(), reset(), then forward() up to the final block, after which a new stream can follow.
 */
#include "sonaro/nn/isa/nn_conv1d_layer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_conv1d_settings.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// The key's value, refused outside its declared range.
int32_t setting(const std::string& key, const std::string& value) {
  const sonaro::numeric_setting_t& declared = sonaro::declared_setting(sonaro::kConv1dSettings, key);
  return static_cast<int32_t>(sonaro::checked_setting(declared, key, value));
}

// Settings are collected here and in a local conv1d_params_t first, so a refused value leaves the
// layer as it was. The -1 marks a size never given, which geometry_is_set() refuses.
struct conv1d_settings_t {
  int32_t isize = -1;
  int32_t size = -1;
  bool bias = true;
  bool pooled = false;
};

// Keys not listed are skipped. The two flags are on only for the exact text "true"; another value,
// such as "1", turns them off.
void read_args(const std::string& text, conv1d_settings_t& s, conv1d_params_t& p) {
  for (const std::string& piece : sonaro::split_string(text, ";")) {
    const std::vector<std::string> kv = sonaro::split_string(piece, "=");
    if (kv.size() < 2) continue;  // no value: the key stays unset and load refuses the geometry
    const std::string& key = kv[0];
    const std::string& value = kv[1];
    if (key == "in_channels") s.isize = setting(key, value);
    else if (key == "out_channels") s.size = setting(key, value);
    else if (key == "kernel_size") p.kernel = setting(key, value);
    else if (key == "stride") p.stride = setting(key, value);
    else if (key == "left_pad") p.left_pad = setting(key, value);
    else if (key == "right_pad") p.right_pad = setting(key, value);
    else if (key == "dilation") p.dilation = setting(key, value);
    else if (key == "groups") p.groups = setting(key, value);
    else if (key == "bias") s.bias = value == "true";
    else if (key == "pooled") s.pooled = value == "true";
  }
}

// FP_NORMAL leaves out NaN, infinities and subnormals as well as zero, so each of them comes out
// as 0.
float normal_or_zero(float x) { return std::fpclassify(x) == FP_NORMAL ? x : 0.0f; }

// Output frames unrolled and multiplied at once: the unrolled buffer stays
// this size instead of the utterance's.
constexpr long kConv1dBlockRows = 128;

}  // namespace

nn_conv1d_layer_t::nn_conv1d_layer_t() : params(std::make_shared<conv1d_params_t>()) {}

std::string nn_conv1d_layer_t::name() const { return "sonaro::nn_conv1d_layer_t"; }

bool nn_conv1d_layer_t::set_params(const sonaro::nn_params_t& args) {
  conv1d_settings_t s;
  conv1d_params_t p;
  try {
    for (const auto& [key, value] : args) {
      if (key == "args") read_args(value, s, p);
      else if (key == "isize" || key == "size") (key == "isize" ? s.isize : s.size) = setting(key, value);
      else if (key == "kernel") p.kernel = setting(key, value);
      else if (key == "stride") p.stride = setting(key, value);
      else if (key == "dilation") p.dilation = setting(key, value);
      else if (key == "groups") p.groups = setting(key, value);
      else if (key == "no_bias") s.bias = false;
      else if (key == "padding") {
        const int32_t padding = setting(key, value);
        // Padding 0 takes half of the kernel read so far, so the kernel pair has to come before
        // the padding pair. A kernel of 5 gives 2 zero rows at each end.
        p.left_pad = p.right_pad = padding == 0 ? p.kernel / 2 : padding;
      }
    }
  } catch (const sonaro::runtime_exception& e) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t: " << e.what();
    return false;
  }
  // Reached only when each pair was accepted. `params` is written in place, so clones made earlier
  // would see the change too.
  isize = s.isize;
  size = s.size;
  pooled = s.pooled;
  params->kernel = p.kernel;
  params->left_pad = p.left_pad;
  params->right_pad = p.right_pad;
  params->stride = p.stride;
  params->dilation = p.dilation;
  params->groups = p.groups;
  params->has_bias = s.bias;
  params->bias.resize(0);
  return true;
}

bool nn_conv1d_layer_t::geometry_is_set() const {
  const conv1d_params_t& p = *params;
  return isize > 0 && size > 0 && p.kernel > 0 && p.stride > 0 && p.dilation > 0 && p.left_pad >= 0 &&
         p.right_pad >= 0 && p.groups > 0;
}

// Compares the shape as read from the file, before load() transposes it. With isize 4, size 8,
// kernel 3 and one group it asks for 8 x 12. Kernel 1 is tested first, so the group count plays no
// part there, and the last case can assume depthwise because load() has refused other group
// counts.
bool nn_conv1d_layer_t::weight_fits(const dense_matrix_t& weight) const {
  const long k = params->kernel;
  if (k == 1) return weight.rows() == size && weight.cols() == isize;
  if (params->groups == 1) return weight.rows() == size && weight.cols() == k * isize;
  return weight.rows() == isize && weight.cols() == k;  // depthwise
}

bool nn_conv1d_layer_t::load(sonaro::iof_t in) {
  if (size == 0) return true;
  // Without a geometry or with a mode the layer cannot run, frames would
  // later pass through unconvolved at the wrong width.
  if (!geometry_is_set()) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) geometry not set: isize=" << isize
                                  << " size=" << size << " kernel=" << params->kernel << " stride=" << params->stride
                                  << " left_pad=" << params->left_pad << " right_pad=" << params->right_pad
                                  << " dilation=" << params->dilation << " groups=" << params->groups;
    return false;
  }
  // One channel in and one out with groups 1 also counts as depthwise. forward() makes the same
  // test before it looks for groups 1, so both agree on which weight is used.
  const bool depthwise = params->groups == size && size == isize;
  if (params->kernel != 1 && params->groups != 1 && !depthwise) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) unsupported groups " << params->groups
                                  << " for " << isize << " -> " << size << " channels";
    return false;
  }
  dense_matrix_t weight;
  if (load_numpy_matrix(in, weight) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) size != 2";
    return false;
  }
  if (!weight_fits(weight)) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) weight of " << weight.rows() << " x "
                                  << weight.cols() << " does not fit the geometry";
    return false;
  }
  dense_vector_t bias;
  if (params->has_bias && size > 0) {
    if (load_numpy_vector(in, bias) != 1) {
      SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) size != 1";
      return false;
    }
    if (bias.size() != size) {
      SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) bias of " << bias.size() << " for "
                                    << size << " outputs";
      return false;
    }
  }
  // Both tensors have been checked by now, so a refused load leaves `params` untouched. After the
  // transposition a row of taps times the weight gives a row of outputs, and for depthwise row k
  // holds tap k of each channel.
  params->weight = weight.transpose();
  // Kernel 1 goes through add_products() whatever the group count, so it needs the packed form
  // even when depthwise holds.
  if (!depthwise || params->kernel == 1) params->packed.pack(params->weight);
  params->bias = std::move(bias);
  return true;
}

int nn_conv1d_layer_t::input_size() const { return isize; }

int nn_conv1d_layer_t::output_size() const { return size; }

// A newly made layer or clone has a pending_pad of 0, so the left padding takes effect only once
// this has run.
void nn_conv1d_layer_t::reset() {
  pending_pad = params->left_pad;
  frames.resize(0, 0);
}

// Shares the weights but takes no buffered frames and no pending padding: the clone needs its own
// reset() before a stream.
std::shared_ptr<sonaro::nn_layer_t> nn_conv1d_layer_t::clone() const {
  auto copy = std::make_shared<nn_conv1d_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->act = act;
  copy->pooled = pooled;
  copy->params = params;
  return copy;
}

char nn_conv1d_layer_t::activation() const { return act; }

void nn_conv1d_layer_t::set_activation(const char& id) { act = id; }

int nn_conv1d_layer_t::type_id() const { return 10; }

// Pooling takes the statistics of the frames one call has buffered, so cutting the same frames
// into other blocks would change the answer.
bool nn_conv1d_layer_t::answers_blocks_as_whole() const { return !pooled; }

bool nn_conv1d_layer_t::carries_state() const { return !pooled; }

void nn_conv1d_layer_t::keep_state() {
  kept_frames = frames;
  kept_pending_pad = pending_pad;
}

// The frames are swapped, not copied, so the kept ones are spent: another restore needs a new
// keep_state().
void nn_conv1d_layer_t::restore_state() {
  frames.swap(kept_frames);
  pending_pad = kept_pending_pad;
}

void nn_conv1d_layer_t::append(const dense_matrix_t& in) {
  // With pooling, isize is the width after the means and deviations are joined, so an isize of
  // 1024 takes frames of 512.
  check_input_width("nn_conv1d_layer_t", in, pooled ? isize / 2 : isize);
  if (frames.rows() == 0) {
    frames = in;
    return;
  }
  // A pooled frame left over by a longer kernel is twice as wide as the input.
  if (frames.cols() != in.cols())
    throw sonaro::runtime_exception("nn_conv1d_layer_t: buffered frames of width " + std::to_string(frames.cols()) +
                                    ", input width " + std::to_string(in.cols()));
  const long held = frames.rows();
  frames.conservativeResize(held + in.rows(), in.cols());  // row-major: earlier rows stay in place
  frames.bottomRows(in.rows()) = in;
}

void nn_conv1d_layer_t::pool() {
  const long n = frames.rows();
  const long w = frames.cols();
  // Stored as a vector before the next line changes the frames it is computed from.
  const dense_vector_t mean = frames.colwise().mean();
  frames.rowwise() -= mean;
  // A single frame would divide by 0; with 1 instead its deviation is 0. The values 1, 2, 3 have
  // mean 2 and squared distances summing to 2, divided by 2, so the deviation is 1.
  const float divisor = static_cast<float>(std::max(n - 1, 1L));
  dense_vector_t deviation = (frames.colwise().squaredNorm() / divisor).cwiseSqrt();
  // Discards the frames, which is why the mean and the deviation are held in vectors of their own.
  frames.resize(1, 2 * w);
  frames.leftCols(w) = mean;
  for (long c = 0; c < w; ++c) frames(0, w + c) = normal_or_zero(deviation(c));
}

// Adds up one tap at a time onto zeroed rows; forward() adds the bias afterwards.
void nn_conv1d_layer_t::convolve_depthwise(long n) {
  const conv1d_params_t& p = *params;
  const long rows = frames.rows();
  output.setZero(n, frames.cols());
  for (long i = 0; i < n; ++i) {
    for (long k = 0; k < p.kernel; ++k) {
      // Index into `frames` of tap k for output i; negative values fall in the left padding and
      // values from `rows` on in the right. Both are skipped, since zeros add nothing. With
      // pending_pad 2 and dilation 2, output 0 reads -2, 0 and 2.
      const long at = i * p.stride + k * p.dilation - pending_pad;
      if (at >= 0 && at < rows) output.row(i) += p.weight.row(k).cwiseProduct(frames.row(at));
    }
  }
}

// Splits the outputs into three runs: those that touch the left padding, those lying wholly on
// buffered frames, and those that touch the right padding. Only the outer two are copied into
// `unrolled`.
void nn_conv1d_layer_t::convolve_ordinary(long n) {
  const conv1d_params_t& p = *params;
  const long rows = frames.rows();
  const long width = frames.cols();
  output.resize(n, size);
  // Without dilation an output row whose taps all fall on frames reads them
  // where they lie: the kernel's taps are that many consecutive frame rows.
  long inside_from = n, inside_to = n;
  if (p.dilation == 1) {
    const long stride = p.stride;
    // pending_pad / stride rounded up: the first output whose first tap is at frame 0 or later.
    inside_from = std::min(n, (pending_pad + stride - 1) / stride);
    // With 10 frames, kernel 3, stride 1 and one padding row at each end, n is 10, inside_from is
    // 1, last is 8 and inside_to is 9. Outputs 1 to 8 read the frames directly, while 0 and 9 are
    // unrolled.
    const long last = rows - p.kernel + pending_pad;  // the last first tap that fits, times the stride
    inside_to = last < 0 ? inside_from : std::clamp(last / stride + 1, inside_from, n);
  }
  // For a dilated kernel both bounds stay at n, so this call takes all the rows and the other two
  // runs are empty.
  unroll_rows(0, inside_from);
  if (inside_to > inside_from) {
    const long first = inside_from * p.stride - pending_pad;
    // The rows of taps overlap in memory: each is kernel * width values long but starts only
    // stride * width after the one before.
    add_products(frames.row(first).data(), static_cast<long>(p.stride) * width, inside_from, inside_to - inside_from);
  }
  unroll_rows(inside_to, n);
}

void nn_conv1d_layer_t::unroll_rows(long from, long to) {
  const conv1d_params_t& p = *params;
  const long rows = frames.rows();
  const long width = frames.cols();
  const long block = std::min(to - from, kConv1dBlockRows);
  if (block <= 0) return;
  // The buffer keeps its row count when a smaller block follows and is remade only for more rows
  // or another width.
  if (unrolled.rows() < block || unrolled.cols() != p.kernel * width) unrolled.resize(block, p.kernel * width);
  for (long i0 = from; i0 < to; i0 += block) {
    // 300 rows are done as 128, 128 and 44.
    const long m = std::min(block, to - i0);
    for (long i = i0; i < i0 + m; ++i) {
      for (long k = 0; k < p.kernel; ++k) {
        const long at = i * p.stride + k * p.dilation - pending_pad;
        auto tap = unrolled.row(i - i0).segment(k * width, width);
        if (at >= 0 && at < rows) tap = frames.row(at);
        else tap.setZero();  // padding
      }
    }
    add_products(unrolled.data(), unrolled.outerStride(), i0, m);
  }
}

void nn_conv1d_layer_t::add_products(const float* taps, long tap_stride, long first, long count) {
  const conv1d_params_t& p = *params;
  float* out = output.row(first).data();
  // The products start from the bias, or from zero without one.
  if (p.bias.size() != 0) {
    p.packed.multiply_from(taps, tap_stride, count, p.bias.data(), out, output.outerStride());
  } else {
    // resize() does not clear the output, so without this the products would be added to leftover
    // values.
    output.middleRows(first, count).setZero();
    p.packed.multiply_add(taps, tap_stride, count, out, output.outerStride());
  }
}

// `count` is measured in padded rows, where the zeros still due come before the frames. With
// pending_pad 2, a count of 5 drops 3 frames and leaves no padding, while a count of 1 drops none
// and leaves 1 zero row due.
void nn_conv1d_layer_t::consume(long count, bool final) {
  if (final) {
    reset();
    return;
  }
  const long drop = std::min<long>(std::max<long>(count - pending_pad, 0), frames.rows());
  if (drop > 0) {
    const long keep = frames.rows() - drop;
    const long width = frames.cols();
    // Row-major: the kept rows move forward in one overlapping-safe copy.
    std::copy(frames.data() + drop * width, frames.data() + frames.size(), frames.data());
    frames.conservativeResize(keep, width);
  }
  pending_pad = static_cast<int32_t>(std::max<long>(pending_pad - count, 0));
}

const dense_matrix_t& nn_conv1d_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  const conv1d_params_t& p = *params;
  const bool final = ctx.final != 0;
  if (in.rows() > 0) append(in);
  if (frames.rows() == 0) {
    output.resize(0, size);
    return output;
  }
  // Has to follow the empty check, because a mean over no rows has no value.
  if (pooled) pool();

  long consumed = 0;
  if (p.kernel == 1) {
    output.resize(frames.rows(), size);
    add_products(frames.data(), frames.outerStride(), 0, frames.rows());
    consumed = frames.rows();
  } else {
    const long span = static_cast<long>(p.dilation) * (p.kernel - 1) + 1;
    // The right padding counts only on the final block; earlier on, the rows after the last frame
    // are not known yet.
    const long padded = static_cast<long>(p.right_pad) * (final ? 1 : 0) + pending_pad + frames.rows();
    // Too few rows for one output: the frames stay buffered so that the next block can complete
    // it.
    if (padded < span) {
      output.resize(0, size);
      return output;
    }
    // With kernel 3, dilation 2, stride 2, 4 frames and 2 zeros due, span is 5 and padded is 6,
    // giving 1 output. It consumes 2 rows, which are the zeros, so all 4 frames stay for the next
    // one.
    const long n = (padded - span) / p.stride + 1;
    if (p.groups == size && size == isize) {
      convolve_depthwise(n);
      if (p.bias.size() != 0) output.rowwise() += p.bias;
    } else if (p.groups == 1) {
      convolve_ordinary(n);
    } else {
      std::cerr << "Conv1d: unsupported mode..." << std::endl;
      output = frames;
      frames.resize(0, size);
      return output;
    }
    consumed = n * p.stride;
  }
  consume(consumed, final);
  return output;
}

bool nn_conv1d_layer_t::swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) {
  return swap_rebuilt(answered, output, other);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
