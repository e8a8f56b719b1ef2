/*
 * Multiplies rows of input frames by a weight that pack has laid out in column panels. Both public
 * products go through run, which walks the panels; panel_rows cuts the frames into blocks of up to
 * six, and panel_block does the arithmetic for one block and one panel. The two products differ
 * just in the start value: a null `from` means the sums continue from what out already holds.
 * Since out is written panel by panel while in is read again for each one, the two must not
 * overlap.
 */
#include "sonaro/nn/isa/nn_packed_weight.h"

#include <algorithm>
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

using packet_t = Eigen::internal::packet_traits<float>::type;
// The packet width follows the build's instruction set: 8 lanes give panels of 16 columns.
constexpr long kLanes = Eigen::internal::packet_traits<float>::size;
// Two packets of columns by up to six rows: twelve accumulators, which with the
// two weight packets and a broadcast fit the sixteen vector registers.
constexpr long kPanel = 2 * kLanes;
constexpr int kBlockRows = 6;

// out[0 .. R) = start + in[0 .. R) * panel over `width` <= kPanel columns,
// where start is `from` for every row, or out itself when `from` is null.
template <int R>
void panel_block(const float* panel, long depth, const float* in, long in_stride, const float* from, float* out,
                 long out_stride, long width) {
  using namespace Eigen::internal;
  packet_t lo[R], hi[R];
  // Holds the rows of a panel narrower than kPanel, because whole packets would otherwise read and
  // write past the last column of out.
  alignas(64) float edge[R][kPanel];
  const bool full = width == kPanel;
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    // With `from`, each row starts from the same values; without it, each row starts from its own
    // output.
    const float* start = from ? from : out + r * out_stride;
    if (full) {
      lo[r] = ploadu<packet_t>(start);
      hi[r] = ploadu<packet_t>(start + kLanes);
    } else {
      std::fill(edge[r], edge[r] + kPanel, 0.0f);
      std::copy(start, start + width, edge[r]);
      lo[r] = pload<packet_t>(edge[r]);
      hi[r] = pload<packet_t>(edge[r] + kLanes);
    }
  }
  for (long k = 0; k < depth; ++k) {
    // The aligned load relies on the aligned allocator of panels_ and on each panel row being
    // exactly two packets long.
    const packet_t w_lo = pload<packet_t>(panel + k * kPanel);
    const packet_t w_hi = pload<packet_t>(panel + k * kPanel + kLanes);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      // One input value is spread over all lanes, so step k adds in[k] times weight row k to the
      // whole width of the panel.
      const packet_t x = pset1<packet_t>(in[r * in_stride + k]);
      lo[r] = pmadd(x, w_lo, lo[r]);
      hi[r] = pmadd(x, w_hi, hi[r]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    if (full) {
      pstoreu(out + r * out_stride, lo[r]);
      pstoreu(out + r * out_stride + kLanes, hi[r]);
    } else {
      pstore(edge[r], lo[r]);
      pstore(edge[r] + kLanes, hi[r]);
      // Copies back just the real columns; the lanes beyond width are padding and must not reach
      // out.
      std::copy(edge[r], edge[r] + width, out + r * out_stride);
    }
  }
}

void panel_rows(const float* panel, long depth, const float* in, long in_stride, long count, const float* from,
                float* out, long out_stride, long width) {
  // 14 rows run as blocks of 6, 6 and 2.
  for (long r = 0; r < count; r += kBlockRows) {
    const float* x = in + r * in_stride;
    float* y = out + r * out_stride;
    // Turns the run-time row count into the template argument, so that the row loops have a
    // constant length.
    switch (std::min<long>(kBlockRows, count - r)) {
      case 1: panel_block<1>(panel, depth, x, in_stride, from, y, out_stride, width); break;
      case 2: panel_block<2>(panel, depth, x, in_stride, from, y, out_stride, width); break;
      case 3: panel_block<3>(panel, depth, x, in_stride, from, y, out_stride, width); break;
      case 4: panel_block<4>(panel, depth, x, in_stride, from, y, out_stride, width); break;
      case 5: panel_block<5>(panel, depth, x, in_stride, from, y, out_stride, width); break;
      default: panel_block<6>(panel, depth, x, in_stride, from, y, out_stride, width); break;
    }
  }
}

}  // namespace

void packed_weight_t::pack(const dense_matrix_t& weight) {
  rows_ = weight.rows();
  cols_ = weight.cols();
  // Rounds up: 40 columns in panels of 16 need 3, the last with 8 real columns.
  const long panels = (cols_ + kPanel - 1) / kPanel;
  // The zero fill is what pads the last panel, as the copy below writes its real columns only.
  panels_.assign(static_cast<size_t>(panels * rows_ * kPanel), 0.0f);
  for (long p = 0; p < panels; ++p) {
    const long c0 = p * kPanel;
    const long width = std::min(kPanel, cols_ - c0);
    float* panel = panels_.data() + p * rows_ * kPanel;
    for (long k = 0; k < rows_; ++k) std::copy_n(weight.row(k).data() + c0, width, panel + k * kPanel);
  }
}

void packed_weight_t::multiply_add(const float* in, long in_stride, long count, float* out, long out_stride) const {
  run(in, in_stride, count, nullptr, out, out_stride);
}

void packed_weight_t::multiply_from(const float* in, long in_stride, long count, const float* from, float* out,
                                    long out_stride) const {
  run(in, in_stride, count, from, out, out_stride);
}

void packed_weight_t::run(const float* in, long in_stride, long count, const float* from, float* out,
                          long out_stride) const {
  // A weight with columns but no rows still goes on: the depth is 0, and multiply_from then leaves
  // `from` in each output row.
  if (count <= 0 || cols_ == 0) return;
  // Panel by panel, so that one panel stays in the first-level cache for every
  // row block.
  for (long c0 = 0, p = 0; c0 < cols_; c0 += kPanel, ++p)
    panel_rows(panels_.data() + p * rows_ * kPanel, rows_, in, in_stride, count, from ? from + c0 : nullptr, out + c0,
               out_stride, std::min(kPanel, cols_ - c0));
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
