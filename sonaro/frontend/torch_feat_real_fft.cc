/*
 * Computes the power spectrum of a real frame through a complex transform of half its length. The
 * constructor checks the size and builds the bit-reversal order and twiddle tables once; power()
 * then picks the AVX2 or the baseline routine. The baseline packs sample pairs into complex
 * points, runs the radix-2 stages in place in the caller's work buffer and separates the result
 * into the bins of the real signal. It yields size / 2 bins, without the Nyquist bin.
 */
#include "sonaro/frontend/torch_feat_real_fft.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <cmath>
#include <numbers>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/torch_feat_real_fft_avx2.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

using real_fft_packet_t = Eigen::internal::Packet4f;

// Radix-2 stages of length 2 and 4 at once over bit-reversed points: their
// twiddles are 1 and -i, so no products.
void real_fft_first_stages(float* re, float* im, std::size_t points) {
  // Steps by four, so points must be a multiple of four; the caller handles shorter transforms
  // itself.
  for (std::size_t b = 0; b < points; b += 4) {
    const float ar = re[b] + re[b + 1], ai = im[b] + im[b + 1];
    const float br = re[b] - re[b + 1], bi = im[b] - im[b + 1];
    const float cr = re[b + 2] + re[b + 3], ci = im[b + 2] + im[b + 3];
    const float dr = re[b + 2] - re[b + 3], di = im[b + 2] - im[b + 3];
    re[b] = ar + cr, im[b] = ai + ci;
    re[b + 2] = ar - cr, im[b + 2] = ai - ci;
    // -i (dr + i di) = di - i dr
    re[b + 1] = br + di, im[b + 1] = bi - dr;
    re[b + 3] = br - di, im[b + 3] = bi + dr;
  }
}

// One radix-2 stage: each block of 2 * half points becomes l + w h in its lower half and l - w h
// in its upper half. Packets hold four floats, so half must be a multiple of four.
void real_fft_stage(float* re, float* im, std::size_t points, std::size_t half, const float* wr, const float* wi) {
  using namespace Eigen::internal;
  for (std::size_t b = 0; b < points; b += 2 * half) {
    float* lr = re + b;
    float* li = im + b;
    float* hr = lr + half;
    float* hi = li + half;
    for (std::size_t t = 0; t < half; t += 4) {
      const real_fft_packet_t c = ploadu<real_fft_packet_t>(wr + t), s = ploadu<real_fft_packet_t>(wi + t);
      const real_fft_packet_t xr = ploadu<real_fft_packet_t>(hr + t), xi = ploadu<real_fft_packet_t>(hi + t);
      // Complex product (c + i s)(xr + i xi), real part here and imaginary part on the next line.
      const real_fft_packet_t tr = psub(pmul(c, xr), pmul(s, xi));
      const real_fft_packet_t ti = padd(pmul(c, xi), pmul(s, xr));
      // The lower values are loaded before any store, because the stage overwrites its own input.
      const real_fft_packet_t ar = ploadu<real_fft_packet_t>(lr + t), ai = ploadu<real_fft_packet_t>(li + t);
      pstoreu(hr + t, psub(ar, tr));
      pstoreu(hi + t, psub(ai, ti));
      pstoreu(lr + t, padd(ar, tr));
      pstoreu(li + t, padd(ai, ti));
    }
  }
}

torch_feat_fft_tables_t make_real_fft_tables(std::size_t size) {
  // A power of two has a single set bit, which the mask removes: 512 & 511 is 0, but 384 & 383 is
  // 256. The first test is needed because 0 and 1 also pass the mask.
  if (size < 2 || (size & (size - 1)) != 0)
    throw incorrect_use_exception("torch_feat_real_fft_t: " + std::to_string(size) +
                                  " points are not a power of two of at least 2");
  torch_feat_fft_tables_t t;
  t.points = size / 2;
  int bits = 0;
  while ((std::size_t{1} << bits) < t.points) ++bits;
  t.reversed.resize(t.points);
  for (std::size_t n = 0; n < t.points; ++n) {
    std::size_t r = 0;
    // Mirrors the low bits of n: with 8 points, 1 (001) goes to 4 (100) and 3 (011) to 6 (110).
    for (int k = 0; k < bits; ++k) r |= ((n >> k) & 1u) << (bits - 1 - k);
    t.reversed[n] = r;
  }
  // Starts at 8 because stages 2 and 4 use no table. The stages lie end to end, 4 factors, then 8,
  // then 16, and the power routine steps through them in that order.
  for (std::size_t len = 8; len <= t.points; len *= 2)
    for (std::size_t u = 0; u < len / 2; ++u) {
      // Each angle is computed afresh in double and rounded once, so no error builds up along the
      // table.
      const double a = -2.0 * std::numbers::pi * static_cast<double>(u) / static_cast<double>(len);
      t.stage_re.push_back(static_cast<float>(std::cos(a)));
      t.stage_im.push_back(static_cast<float>(std::sin(a)));
    }
  for (std::size_t k = 0; k < t.points; ++k) {
    // Divides by the full real size, not by points: these factors join the even and odd samples'
    // spectra.
    const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    t.split_re.push_back(static_cast<float>(std::cos(a)));
    t.split_im.push_back(static_cast<float>(std::sin(a)));
  }
  return t;
}

// Reads 2n samples from frame and leaves them unchanged, uses 2n floats of work and writes n
// powers.
void real_fft_baseline_power(const torch_feat_fft_tables_t& t, const float* frame, float* power, float* work) {
  const std::size_t n = t.points;
  float* re = work;
  float* im = work + n;
  for (std::size_t p = 0; p < n; ++p) {
    // Even samples become real parts and odd ones imaginary parts, stored straight in bit-reversed
    // order. With 8 points, the pair frame[2], frame[3] lands in slot 4.
    re[t.reversed[p]] = frame[2 * p];
    im[t.reversed[p]] = frame[2 * p + 1];
  }
  if (n >= 4) {
    real_fft_first_stages(re, im, n);
  } else if (n == 2) {
    // Slot 0 is saved first, since the sums overwrite it before the differences need it. A single
    // point needs no stage at all.
    const float ar = re[0], ai = im[0];
    re[0] = ar + re[1], im[0] = ai + im[1];
    re[1] = ar - re[1], im[1] = ai - im[1];
  }
  std::size_t at = 0;
  // Stage half = 4 uses factors 0 to 3 and half = 8 uses 4 to 11. With n = 256, the last stage has
  // half = 128 and starts at 124.
  for (std::size_t half = 4; half < n; half *= 2) {
    real_fft_stage(re, im, n, half, t.stage_re.data() + at, t.stage_im.data() + at);
    at += half;
  }
  // Z = FFT(z), z[p] = frame[2p] + i frame[2p + 1]. The even and odd samples'
  // spectra are E = (Z[k] + conj Z[n - k]) / 2 and O = (Z[k] - conj Z[n - k]) / 2i,
  // and X[k] = E + exp(-2 pi i k / M) O.
  power[0] = (re[0] + im[0]) * (re[0] + im[0]);
  // Bin 0 is handled apart because its partner would be index n, which in this buffer is im[0],
  // not a real part. There E is re[0] and O is im[0], so their sum is the bin.
  for (std::size_t k = 1; k < n; ++k) {
    // ci carries the minus sign of the conjugate, so the lines below use plain sums and
    // differences.
    const float zr = re[k], zi = im[k], cr = re[n - k], ci = -im[n - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    // Dividing a + i b by 2i gives (b - i a) / 2, hence the swapped parts and the negative factor.
    const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
    const float xr = er + t.split_re[k] * orr - t.split_im[k] * oi;
    const float xi = ei + t.split_re[k] * oi + t.split_im[k] * orr;
    power[k] = xr * xr + xi * xi;
  }
}

}  // namespace

torch_feat_real_fft_t::torch_feat_real_fft_t(std::size_t size, torch_feat_isa_t isa)
    : size_(size), isa_(torch_feat_checked_isa(isa, "torch_feat_real_fft_t")), tables_(make_real_fft_tables(size)) {}

void torch_feat_real_fft_t::power(const float* frame, float* power, float* work) const {
  // Transforms below the AVX2 routine's minimum length take the baseline path even on an AVX2
  // build.
  if (isa_ == torch_feat_isa_t::avx2 && tables_.points >= kTorchFeatAvx2MinPoints) {
    torch_feat_real_fft_avx2_power(tables_, frame, power, work);
  } else {
    real_fft_baseline_power(tables_, frame, power, work);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
