/*
 * Computes rows of a 3 x 3 convolution by transforming input tiles, multiplying them with weights
 * transformed beforehand, and transforming the products back. Going down the output, run
 * transforms each padded input row horizontally into a ring, combines 4 or 6 ring rows vertically
 * into tile_in_, multiplies into tile_out_, and turns that into output rows with the bias added.
 * The stages hand data on only through member buffers, so they must run in this order and after
 * size_for. The weight tables, the input transforms and the output transforms are one matched set
 * of coefficients: changing one alone gives wrong sums.
 */
#include "sonaro/nn/isa/nn_conv2d_winograd.h"

#include <immintrin.h>

#include <algorithm>

#include "sonaro/nn/isa/nn_conv2d_rows.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

using wino_packet_t = Eigen::internal::packet_traits<float>::type;
constexpr long kWinoLanes = Eigen::internal::packet_traits<float>::size;
// 6 x 4 = 24 elements. The scratch buffers are sized for this, so the 16 elements of a short tile
// fit in them too.
constexpr long kWinoTallElements = (kConv2dTallTile + 2) * 4;  // of the largest transformed tile

// even = x[0], x[2], ..; odd = x[1], x[3], .. (2 * kWinoLanes floats read).
inline void load_split(const float* x, wino_packet_t& even, wino_packet_t& odd) {
#ifdef __AVX__
  const __m256 a = _mm256_loadu_ps(x), b = _mm256_loadu_ps(x + 8);
  // The AVX shuffle below picks within each 128-bit half, so the halves are regrouped first: lo
  // holds x[0..3] and x[8..11], hi holds x[4..7] and x[12..15]. Without this step the even and odd
  // values would come out in the wrong order.
  const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20), hi = _mm256_permute2f128_ps(a, b, 0x31);
  even = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  odd = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
#else
  const __m128 a = _mm_loadu_ps(x), b = _mm_loadu_ps(x + 4);
  even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
#endif
}

// out = even[0], odd[0], even[1], odd[1], .. (2 * kWinoLanes floats).
inline void store_merged(float* out, const wino_packet_t& even, const wino_packet_t& odd) {
#ifdef __AVX__
  // The unpacks also work per 128-bit half: lo holds pairs 0, 1, 4, 5 and hi holds pairs 2, 3, 6,
  // 7. The permutes then join the two low halves for the first store and the two high halves for
  // the second.
  const __m256 lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
  _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
#else
  _mm_storeu_ps(out, _mm_unpacklo_ps(even, odd));
  _mm_storeu_ps(out + 4, _mm_unpackhi_ps(even, odd));
#endif
}

// m (kConv2dOutBlock rows, `stride` apart) = the NP packets of tiles from t
// of u (in_ch x kConv2dOutBlock) times v (in_ch rows, `stride` apart).
template <int NP>
void winograd_block(const float* v, const float* u, long in_ch, long stride, long t, float* m) {
  using namespace Eigen::internal;
  // The sums start at zero and are stored over m, not added to it, so tile_out_ needs no clearing
  // between tile rows.
  wino_packet_t acc[kConv2dOutBlock][NP];
  for (long q = 0; q < kConv2dOutBlock; ++q)
    for (int p = 0; p < NP; ++p) acc[q][p] = pset1<wino_packet_t>(0.0f);
  v += t;
  for (long c = 0; c < in_ch; ++c, v += stride, u += kConv2dOutBlock) {
    wino_packet_t x[NP];
    for (int p = 0; p < NP; ++p) x[p] = ploadu<wino_packet_t>(v + p * kWinoLanes);
    for (long q = 0; q < kConv2dOutBlock; ++q) {
      const wino_packet_t w = pset1<wino_packet_t>(u[q]);
      for (int p = 0; p < NP; ++p) acc[q][p] = pmadd(w, x[p], acc[q][p]);
    }
  }
  for (long q = 0; q < kConv2dOutBlock; ++q)
    for (int p = 0; p < NP; ++p) pstoreu(m + q * stride + t + p * kWinoLanes, acc[q][p]);
}

}  // namespace

std::vector<float> pack_conv2d_winograd_weight(const dense_matrix_t& weight, long in_ch, long tile_rows) {
  // Map the 3 taps of a kernel column to tile_rows + 2 tile elements, and of
  // a kernel row to 4.
  static constexpr double kShort[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};
  // Row i here must match the i-th vertical element that transform_tall stores and that write_tall
  // reads. The fractions sit on the weight side so that the run-time transforms need only the
  // factors 2, 4, 5 and 8.
  static constexpr double kTall[6][3] = {{0.25, 0, 0},
                                         {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                                         {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                                         {1.0 / 24, 1.0 / 12, 1.0 / 6},
                                         {1.0 / 24, -1.0 / 12, 1.0 / 6},
                                         {0, 0, 1}};
  // Only the vertical table depends on the tile height. Tiles are 2 columns wide in both cases, so
  // the horizontal side uses kShort.
  const double(*vertical)[3] = tile_rows == kConv2dTallTile ? kTall : kShort;
  const long heights = tile_rows + 2;
  const long out_ch = weight.rows();
  const long blocks = (out_ch + kConv2dOutBlock - 1) / kConv2dOutBlock;
  std::vector<float> packed(static_cast<size_t>(heights * 4 * blocks * in_ch * kConv2dOutBlock), 0.0f);
  for (long o = 0; o < out_ch; ++o)
    for (long c = 0; c < in_ch; ++c) {
      const float* g = weight.row(o).data() + c * 9;
      for (long i = 0; i < heights; ++i)
        for (long j = 0; j < 4; ++j) {
          // Summed in double and rounded to float once, which keeps the sixths and twenty-fourths
          // from adding rounding error at every tap.
          double sum = 0;
          for (long l = 0; l < 3; ++l)
            for (long m = 0; m < 3; ++m) sum += vertical[i][l] * g[l * 3 + m] * kShort[j][m];
          const long k = i * 4 + j;
          // Ordered by tile element, channel block, input channel, then lane, which is the order
          // multiply walks. With out_ch 6 (2 blocks) and in_ch 3, the value for k = 2, o = 5, c =
          // 1 lands at ((2 * 2 + 1) * 3 + 1) * 4 + 1 = 65.
          packed[static_cast<size_t>(((k * blocks + o / kConv2dOutBlock) * in_ch + c) * kConv2dOutBlock +
                                     o % kConv2dOutBlock)] = static_cast<float>(sum);
        }
    }
  return packed;
}

void conv2d_winograd_t::size_for(const conv2d_winograd_shape_t& s) {
  // The buffers depend on nothing but these four values, so a stream with a steady shape skips the
  // allocation and the zero fill.
  if (s.in_ch == shape_.in_ch && s.out_ch == shape_.out_ch && s.channel_stride == shape_.channel_stride &&
      s.out_width == shape_.out_width)
    return;
  shape_ = s;
  tiles_ = (s.out_width + 1) / 2;
  // With 8 lanes, 5 tiles become 8 and 9 become 16. The loops over tiles can then use whole
  // packets throughout, and the surplus lanes are dropped when the output is stored.
  padded_ = (tiles_ + kWinoLanes - 1) / kWinoLanes * kWinoLanes;
  blocks_ = (s.out_ch + kConv2dOutBlock - 1) / kConv2dOutBlock;
  // Zeros beyond the tiles stay zero: the packets of the last tiles read them.
  ring_.assign(static_cast<size_t>(kRingSlots * s.in_ch * 4 * padded_), 0.0f);
  // One element more than padded_, because transform_row also loads a packet starting at t + 1.
  even_.assign(static_cast<size_t>(padded_ + 1), 0.0f);
  odd_.assign(static_cast<size_t>(padded_ + 1), 0.0f);
  tile_in_.assign(static_cast<size_t>(kWinoTallElements * s.in_ch * padded_), 0.0f);
  tile_out_.assign(static_cast<size_t>(kWinoTallElements * blocks_ * kConv2dOutBlock * padded_), 0.0f);
}

// Any 8 consecutive padded rows have distinct slots, so the 6 rows of a tall tile never overwrite
// each other.
float* conv2d_winograd_t::slot(long p) { return ring_.data() + (p % kRingSlots) * shape_.in_ch * 4 * padded_; }

void conv2d_winograd_t::transform_row(const float* row, long p) {
  using namespace Eigen::internal;
  float* columns = slot(p);
  if (!row) {
    // The slot may still hold an older row, so a padding row has to be written out as zeros.
    std::fill_n(columns, shape_.in_ch * 4 * padded_, 0.0f);
    return;
  }
  // Tile t reads columns 2t .. 2t + 3: the even and odd columns from t and
  // t + 1, tiles_ + 1 of each.
  const long split = tiles_ + 1;
  float* even = even_.data();
  float* odd = odd_.data();
  for (long c = 0; c < shape_.in_ch; ++c) {
    const float* x = row + c * shape_.channel_stride;
    long t = 0;
    // Vector and scalar steps together read 2 * split floats. For an odd out_width that is one
    // past the padded row: width 5 gives 3 tiles and 8 floats read from a row of 7. The extra
    // float enters only o1, hence only the fourth element, which affects only the right-hand
    // column that is dropped.
    for (; t + kWinoLanes <= split; t += kWinoLanes) {
      wino_packet_t e, o;
      load_split(x + 2 * t, e, o);
      pstoreu(even + t, e);
      pstoreu(odd + t, o);
    }
    for (; t < split; ++t) {
      even[t] = x[2 * t];
      odd[t] = x[2 * t + 1];
    }
    // The four elements of a channel lie padded_ apart, each a run over tiles, so the vertical
    // transforms can treat every element alike.
    float* h = columns + c * 4 * padded_;
    for (t = 0; t < padded_; t += kWinoLanes) {
      const wino_packet_t e0 = ploadu<wino_packet_t>(even + t), e1 = ploadu<wino_packet_t>(even + t + 1);
      const wino_packet_t o0 = ploadu<wino_packet_t>(odd + t), o1 = ploadu<wino_packet_t>(odd + t + 1);
      pstoreu(h + t, psub(e0, e1));
      pstoreu(h + padded_ + t, padd(o0, e1));
      pstoreu(h + 2 * padded_ + t, psub(e1, o0));
      pstoreu(h + 3 * padded_ + t, psub(o0, o1));
    }
  }
}

// Applies vertically the same four combinations that transform_row applies horizontally. Padded
// row top + 3 enters only the last group of elements, which write_short uses for its second output
// row alone.
void conv2d_winograd_t::transform_short(long top) {
  using namespace Eigen::internal;
  const float* s[4];
  for (long i = 0; i < 4; ++i) s[i] = slot(top + i);
  const long plane = shape_.in_ch * padded_;  // one tile element over all channels
  for (long ch = 0; ch < shape_.in_ch; ++ch)
    for (long j = 0; j < 4; ++j) {
      const long from = (ch * 4 + j) * padded_;
      // Reorders from channel-then-element in the ring to element-then-channel in tile_in_, so
      // that multiply finds all input channels of one element `plane` values together. Vertical
      // element i sits 4 * i planes further on.
      float* v = tile_in_.data() + j * plane + ch * padded_;
      for (long t = 0; t < padded_; t += kWinoLanes) {
        const wino_packet_t d0 = ploadu<wino_packet_t>(s[0] + from + t), d1 = ploadu<wino_packet_t>(s[1] + from + t);
        const wino_packet_t d2 = ploadu<wino_packet_t>(s[2] + from + t), d3 = ploadu<wino_packet_t>(s[3] + from + t);
        pstoreu(v + t, psub(d0, d2));
        pstoreu(v + 4 * plane + t, padd(d1, d2));
        pstoreu(v + 8 * plane + t, psub(d2, d1));
        pstoreu(v + 12 * plane + t, psub(d1, d3));
      }
    }
}

// Six ring rows give six vertical elements per column element. Padded row top + 5 enters only the
// last one, which write_tall adds only to its fourth output row; a tile that keeps 3 rows is
// therefore unaffected by it.
void conv2d_winograd_t::transform_tall(long top) {
  using namespace Eigen::internal;
  const float* s[6];
  for (long i = 0; i < 6; ++i) s[i] = slot(top + i);
  const long plane = shape_.in_ch * padded_;
  const wino_packet_t two = pset1<wino_packet_t>(2.0f), four = pset1<wino_packet_t>(4.0f);
  const wino_packet_t five = pset1<wino_packet_t>(5.0f);
  for (long ch = 0; ch < shape_.in_ch; ++ch)
    for (long j = 0; j < 4; ++j) {
      const long from = (ch * 4 + j) * padded_;
      float* v = tile_in_.data() + j * plane + ch * padded_;
      for (long t = 0; t < padded_; t += kWinoLanes) {
        wino_packet_t d[6];
        for (long i = 0; i < 6; ++i) d[i] = ploadu<wino_packet_t>(s[i] + from + t);
        // The shared sums and differences are formed once, since elements 1 and 2, and likewise 3
        // and 4, differ only in the sign of their odd-row part.
        const wino_packet_t sum12 = padd(d[1], d[2]), diff12 = psub(d[1], d[2]);
        const wino_packet_t sum34 = padd(d[3], d[4]), diff43 = psub(d[4], d[3]);
        const wino_packet_t diff42 = psub(d[4], d[2]), diff31 = psub(d[3], d[1]);
        pstoreu(v + t, psub(padd(pmul(four, d[0]), d[4]), pmul(five, d[2])));
        pstoreu(v + 4 * plane + t, psub(sum34, pmul(four, sum12)));
        pstoreu(v + 8 * plane + t, padd(diff43, pmul(four, diff12)));
        pstoreu(v + 12 * plane + t, padd(diff42, pmul(two, diff31)));
        pstoreu(v + 16 * plane + t, psub(diff42, pmul(two, diff31)));
        pstoreu(v + 20 * plane + t, psub(padd(pmul(four, d[1]), d[5]), pmul(five, d[3])));
      }
    }
}

// Runs one small matrix product per tile element and block of output channels. `elements` must fit
// both the weights passed in and the transform just run: 16 for short tiles, 24 for tall ones.
void conv2d_winograd_t::multiply(const float* packed_weight, long elements) {
  const long in_ch = shape_.in_ch;
  const long channels = blocks_ * kConv2dOutBlock;
  const long packets = padded_ / kWinoLanes;
  for (long k = 0; k < elements; ++k) {
    const float* v = tile_in_.data() + k * in_ch * padded_;
    for (long ob = 0; ob < blocks_; ++ob) {
      const float* u = packed_weight + (k * blocks_ + ob) * in_ch * kConv2dOutBlock;
      float* m = tile_out_.data() + (k * channels + ob * kConv2dOutBlock) * padded_;
      // Blocks of three packets, a last 4 as 2 + 2, then what is left.
      long left = packets, t = 0;
      // Seven packets go as 3 + 2 + 2 and five as 3 + 2, so a single packet is left over only when
      // the row has just one.
      for (; left >= 3 && left != 4; left -= 3, t += 3 * kWinoLanes) winograd_block<3>(v, u, in_ch, padded_, t, m);
      for (; left >= 2; left -= 2, t += 2 * kWinoLanes) winograd_block<2>(v, u, in_ch, padded_, t, m);
      if (left == 1) winograd_block<1>(v, u, in_ch, padded_, t, m);
    }
  }
}

namespace {

// Output row `row` of a tile row from z, its row-transformed tile: the column
// transform, the bias, then columns 2t, 2t + 1, .. of the first `width`.
inline void store_tile_columns(const wino_packet_t z[4], const wino_packet_t& bias, long t, long width, float* row) {
  using namespace Eigen::internal;
  // Example with inputs 1, 2, 3, 4 and taps 1, 1, 1: the input elements -2, 5, 1, -2 times the
  // weights 1, 1.5, 0.5, 1 give -2, 7.5, 0.5, -2. Left is -2 + 7.5 + 0.5 = 6 = 1 + 2 + 3, and
  // right is 7.5 - 0.5 + 2 = 9 = 2 + 3 + 4.
  const wino_packet_t left = padd(padd(padd(z[0], z[1]), z[2]), bias);
  const wino_packet_t right = padd(psub(psub(z[1], z[2]), z[3]), bias);
  row += 2 * t;
  if (2 * (t + kWinoLanes) <= width) {
    store_merged(row, left, right);
    return;
  }
  // The last packet may reach past the row, where the next channel's output begins, so it goes
  // through a local buffer and only width - 2t values are copied. That is at least 1, because t is
  // below tiles_.
  alignas(64) float part[2 * kWinoLanes];
  store_merged(part, left, right);
  std::copy_n(part, width - 2 * t, row);
}

}  // namespace

void conv2d_winograd_t::write_short(const float* packed_bias, long rows, float* out, long out_stride) {
  using namespace Eigen::internal;
  const long width = shape_.out_width;
  const long plane = blocks_ * kConv2dOutBlock * padded_;  // one tile element over all channels
  // Stops at out_ch, so channels that merely fill up the last block are computed but never
  // written.
  for (long o = 0; o < shape_.out_ch; ++o) {
    const wino_packet_t bias = pset1<wino_packet_t>(packed_bias[o]);
    const float* mo = tile_out_.data() + o * padded_;
    float* dst = out + o * width;
    for (long t = 0; t < tiles_; t += kWinoLanes) {
      wino_packet_t z[2][4];
      for (long j = 0; j < 4; ++j) {
        const wino_packet_t m0 = ploadu<wino_packet_t>(mo + j * plane + t);
        const wino_packet_t m1 = ploadu<wino_packet_t>(mo + (4 + j) * plane + t);
        const wino_packet_t m2 = ploadu<wino_packet_t>(mo + (8 + j) * plane + t);
        const wino_packet_t m3 = ploadu<wino_packet_t>(mo + (12 + j) * plane + t);
        z[0][j] = padd(padd(m0, m1), m2);
        z[1][j] = psub(psub(m1, m2), m3);
      }
      // `rows` may be 1 for a last single row; the second row is then computed but not stored, as
      // `out` need not have room for it.
      for (long a = 0; a < rows; ++a) store_tile_columns(z[a], bias, t, width, dst + a * out_stride);
    }
  }
}

void conv2d_winograd_t::write_tall(const float* packed_bias, long rows, float* out, long out_stride) {
  using namespace Eigen::internal;
  const long width = shape_.out_width;
  const long plane = blocks_ * kConv2dOutBlock * padded_;
  const wino_packet_t two = pset1<wino_packet_t>(2.0f), four = pset1<wino_packet_t>(4.0f);
  const wino_packet_t eight = pset1<wino_packet_t>(8.0f);
  for (long o = 0; o < shape_.out_ch; ++o) {
    const wino_packet_t bias = pset1<wino_packet_t>(packed_bias[o]);
    const float* mo = tile_out_.data() + o * padded_;
    float* dst = out + o * width;
    for (long t = 0; t < tiles_; t += kWinoLanes) {
      wino_packet_t z[4][4];
      for (long j = 0; j < 4; ++j) {
        wino_packet_t m[6];
        for (long i = 0; i < 6; ++i) m[i] = ploadu<wino_packet_t>(mo + (4 * i + j) * plane + t);
        const wino_packet_t sum12 = padd(m[1], m[2]), diff12 = psub(m[1], m[2]);
        const wino_packet_t sum34 = padd(m[3], m[4]), diff34 = psub(m[3], m[4]);
        // Example for one column: six inputs of 1 and taps 1, 1, 1 give the vertical elements 0,
        // -6, 0, 0, 0, 0. Multiplying by the weight -0.5 makes m[1] = 3, and all four output rows
        // come to 3.
        z[0][j] = padd(padd(m[0], sum12), sum34);
        z[1][j] = padd(diff12, pmul(two, diff34));
        z[2][j] = padd(sum12, pmul(four, sum34));
        z[3][j] = padd(padd(diff12, pmul(eight, diff34)), m[5]);
      }
      for (long a = 0; a < rows; ++a) store_tile_columns(z[a], bias, t, width, dst + a * out_stride);
    }
  }
}

void conv2d_winograd_t::run(const conv2d_winograd_shape_t& shape, const float* const* rows, long out_rows,
                            const float* short_weight, const float* tall_weight, const float* packed_bias, float* out,
                            long out_stride) {
  size_for(shape);
  // Starts from zero on each call, so ring contents from an earlier call are never reused.
  long ready = 0;  // padded rows transformed so far
  for (long y = 0; y < out_rows;) {
    // Tall tiles while at least 3 rows are left; a last 1 or 2 in a short one.
    const long left = out_rows - y;
    const long tile_rows = left >= 3 ? kConv2dTallTile : 2;
    // Neighbouring tile rows share two padded rows, which stay in the ring. For out_rows 7, the
    // first tall tile transforms rows 0 to 5 and the second, at y = 4, adds only 6 to 9. It keeps
    // 3 output rows, and row 9 feeds just the dropped one.
    for (; ready < y + tile_rows + 2; ++ready) transform_row(rows[ready], ready);
    const long keep = std::min(tile_rows, left);
    float* dst = out + y * out_stride;
    if (tile_rows == kConv2dTallTile) {
      transform_tall(y);
      multiply(tall_weight, kWinoTallElements);
      write_tall(packed_bias, keep, dst, out_stride);
    } else {
      transform_short(y);
      multiply(short_weight, 16);
      write_short(packed_bias, keep, dst, out_stride);
    }
    y += tile_rows;
  }
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
