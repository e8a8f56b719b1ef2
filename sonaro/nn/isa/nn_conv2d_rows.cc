#include "sonaro/nn/isa/nn_conv2d_rows.h"

#include <algorithm>
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

using conv_packet_t = Eigen::internal::packet_traits<float>::type;
constexpr long kConvLanes = Eigen::internal::packet_traits<float>::size;
// Packets of output columns per block: with kConv2dOutBlock channels that is
// 12 accumulators, which leaves registers for the loads and the broadcast.
constexpr int kConvPackets = 3;

// A block of kConv2dOutBlock channels by NP packets of columns starting at
// column j; `lanes` (<= NP * kConvLanes) of its columns and `channels` of its
// channels are stored. One flat loop over the taps that read input rows
// keeps the accumulators in registers.
template <int NP>
void conv2d_block(const conv2d_row_shape_t& s, const conv2d_taps_t& taps, const float* w, const float* bias, long j,
                  long lanes, long channels, float* out) {
  using namespace Eigen::internal;
  conv_packet_t acc[kConv2dOutBlock][NP];
  for (long q = 0; q < kConv2dOutBlock; ++q)
    for (int p = 0; p < NP; ++p) acc[q][p] = pset1<conv_packet_t>(bias[q]);
  const float* const* xs = taps.input.data();
  const long* ws = taps.weight.data();
  const long count = static_cast<long>(taps.input.size());
  for (long t = 0; t < count; ++t) {
    const float* x = xs[t] + j;
    const float* wt = w + ws[t];
    conv_packet_t v[NP];
    for (int p = 0; p < NP; ++p) v[p] = ploadu<conv_packet_t>(x + p * kConvLanes);
    for (long q = 0; q < kConv2dOutBlock; ++q) {
      const conv_packet_t b = pset1<conv_packet_t>(wt[q]);
      for (int p = 0; p < NP; ++p) acc[q][p] = pmadd(b, v[p], acc[q][p]);
    }
  }
  if (lanes == NP * kConvLanes) {
    for (long q = 0; q < channels; ++q)
      for (int p = 0; p < NP; ++p) pstoreu(out + q * s.out_width + j + p * kConvLanes, acc[q][p]);
    return;
  }
  alignas(64) float part[NP * kConvLanes];
  for (long q = 0; q < channels; ++q) {
    for (int p = 0; p < NP; ++p) pstoreu(part + p * kConvLanes, acc[q][p]);
    std::copy_n(part, lanes, out + q * s.out_width + j);
  }
}

}  // namespace

long conv2d_row_slack() { return kConvLanes; }

std::vector<float> pack_conv2d_weight(const dense_matrix_t& weight) {
  const long out_ch = weight.rows(), taps = weight.cols();
  const long blocks = (out_ch + kConv2dOutBlock - 1) / kConv2dOutBlock;
  std::vector<float> packed(static_cast<size_t>(blocks * taps * kConv2dOutBlock), 0.0f);
  for (long o = 0; o < out_ch; ++o)
    for (long t = 0; t < taps; ++t)
      packed[static_cast<size_t>(((o / kConv2dOutBlock) * taps + t) * kConv2dOutBlock + o % kConv2dOutBlock)] =
          weight(o, t);
  return packed;
}

std::vector<float> pack_conv2d_bias(const dense_vector_t& bias) {
  const long blocks = (bias.size() + kConv2dOutBlock - 1) / kConv2dOutBlock;
  std::vector<float> packed(static_cast<size_t>(blocks * kConv2dOutBlock), 0.0f);
  std::copy_n(bias.data(), bias.size(), packed.begin());
  return packed;
}

void conv2d_row(const conv2d_row_shape_t& s, const float* const* rows, const float* packed_weight,
                const float* packed_bias, conv2d_taps_t& taps, float* out) {
  const long tap_count = s.in_ch * s.k_h * s.k_w;
  taps.input.clear();
  taps.weight.clear();
  for (long c = 0; c < s.in_ch; ++c)
    for (long l = 0; l < s.k_h; ++l) {
      if (!rows[l]) continue;  // a padding row adds nothing
      for (long m = 0; m < s.k_w; ++m) {
        taps.input.push_back(rows[l] + c * s.channel_stride + m * s.dil_w);
        taps.weight.push_back(((c * s.k_h + l) * s.k_w + m) * kConv2dOutBlock);
      }
    }
  const long wide = kConvPackets * kConvLanes;
  for (long o = 0; o < s.out_ch; o += kConv2dOutBlock) {
    const float* w = packed_weight + o * tap_count;  // block o / kConv2dOutBlock
    const float* b = packed_bias + o;
    const long channels = std::min(kConv2dOutBlock, s.out_ch - o);
    float* block_out = out + o * s.out_width;
    long j = 0;
    // Whole packets in blocks of kConvPackets, a last 4 as 2 + 2 (two
    // packets keep the loads below the products, one does not), then the
    // partial packet.
    long packets = s.out_width / kConvLanes;
    for (; packets >= kConvPackets && packets != 4; packets -= kConvPackets, j += wide)
      conv2d_block<kConvPackets>(s, taps, w, b, j, wide, channels, block_out);
    for (; packets >= 2; packets -= 2, j += 2 * kConvLanes)
      conv2d_block<2>(s, taps, w, b, j, 2 * kConvLanes, channels, block_out);
    for (; j < s.out_width; j += kConvLanes)
      conv2d_block<1>(s, taps, w, b, j, std::min(kConvLanes, s.out_width - j), channels, block_out);
  }
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
