// Compiled through function target attributes rather than a -m flag, so no
// inline function of a shared header is ever built for AVX2 here and then
// picked by the linker for the baseline callers.
#include "sonaro/frontend/torch_feat_real_fft_avx2.h"

#include <immintrin.h>

#include "sonaro/core/profile.h"

#define SONARO_TORCH_FEAT_AVX2 __attribute__((target("avx2,fma")))

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

struct fft_avx2_cplx_t {
  __m256 r, i;
};

SONARO_TORCH_FEAT_AVX2 inline fft_avx2_cplx_t fft_avx2_add(fft_avx2_cplx_t a, fft_avx2_cplx_t b) {
  return {_mm256_add_ps(a.r, b.r), _mm256_add_ps(a.i, b.i)};
}

SONARO_TORCH_FEAT_AVX2 inline fft_avx2_cplx_t fft_avx2_sub(fft_avx2_cplx_t a, fft_avx2_cplx_t b) {
  return {_mm256_sub_ps(a.r, b.r), _mm256_sub_ps(a.i, b.i)};
}

// Eight interleaved complex points; the lanes come out in the order
// 0 1 4 5 2 3 6 7, which saves the cross-half permutes.
SONARO_TORCH_FEAT_AVX2 inline fft_avx2_cplx_t fft_avx2_load_interleaved(const float* src) {
  const __m256 a = _mm256_loadu_ps(src), b = _mm256_loadu_ps(src + 8);
  return {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Four-point DFT: (X0, X1, X2, X3) of (a, b, c, d).
SONARO_TORCH_FEAT_AVX2 inline void fft_avx2_dft4(fft_avx2_cplx_t a, fft_avx2_cplx_t b, fft_avx2_cplx_t c,
                                                 fft_avx2_cplx_t d, fft_avx2_cplx_t* x) {
  const fft_avx2_cplx_t t0 = fft_avx2_add(a, c), t1 = fft_avx2_sub(a, c);
  const fft_avx2_cplx_t t2 = fft_avx2_add(b, d), t3 = fft_avx2_sub(b, d);
  x[0] = fft_avx2_add(t0, t2);
  x[2] = fft_avx2_sub(t0, t2);
  x[1] = {_mm256_add_ps(t1.r, t3.i), _mm256_sub_ps(t1.i, t3.r)};  // t1 - i t3
  x[3] = {_mm256_sub_ps(t1.r, t3.i), _mm256_add_ps(t1.i, t3.r)};  // t1 + i t3
}

SONARO_TORCH_FEAT_AVX2 inline void fft_avx2_transpose8(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The bit reversal and the first three radix-2 stages in one pass: the points
// q, q + n/8, ..., q + 7n/8 make one eight-point DFT, which the in-place
// transform keeps at the bit-reversed position of q. Eight such DFTs run side
// by side in the lanes and a transpose turns each into one contiguous store.
SONARO_TORCH_FEAT_AVX2 void fft_avx2_first_pass(const float* frame, float* re, float* im, std::size_t n,
                                                const std::size_t* reversed) {
  static constexpr int kLaneOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  const __m256 h = _mm256_set1_ps(0.70710678118654752f);
  const std::size_t stride = n / 8;
  for (std::size_t q0 = 0; q0 < stride; q0 += 8) {
    fft_avx2_cplx_t z[8];
    for (std::size_t j = 0; j < 8; ++j) z[j] = fft_avx2_load_interleaved(frame + 2 * (j * stride + q0));
    fft_avx2_cplx_t e[4], o[4];
    fft_avx2_dft4(z[0], z[2], z[4], z[6], e);
    fft_avx2_dft4(z[1], z[3], z[5], z[7], o);
    // o[k] times exp(-2 pi i k / 8).
    const fft_avx2_cplx_t w1 = {_mm256_mul_ps(h, _mm256_add_ps(o[1].r, o[1].i)),
                                _mm256_mul_ps(h, _mm256_sub_ps(o[1].i, o[1].r))};
    const fft_avx2_cplx_t w2 = {o[2].i, _mm256_sub_ps(_mm256_setzero_ps(), o[2].r)};
    const fft_avx2_cplx_t w3 = {_mm256_mul_ps(h, _mm256_sub_ps(o[3].i, o[3].r)),
                                _mm256_mul_ps(_mm256_set1_ps(-0.70710678118654752f), _mm256_add_ps(o[3].r, o[3].i))};
    const fft_avx2_cplx_t y[8] = {fft_avx2_add(e[0], o[0]), fft_avx2_add(e[1], w1), fft_avx2_add(e[2], w2),
                                  fft_avx2_add(e[3], w3),   fft_avx2_sub(e[0], o[0]), fft_avx2_sub(e[1], w1),
                                  fft_avx2_sub(e[2], w2),   fft_avx2_sub(e[3], w3)};
    __m256 yr[8], yi[8];
    for (int k = 0; k < 8; ++k) yr[k] = y[k].r, yi[k] = y[k].i;
    fft_avx2_transpose8(yr);
    fft_avx2_transpose8(yi);
    for (int l = 0; l < 8; ++l) {
      const std::size_t at = reversed[q0 + static_cast<std::size_t>(kLaneOrder[l])];
      _mm256_storeu_ps(re + at, yr[l]);
      _mm256_storeu_ps(im + at, yi[l]);
    }
  }
}

SONARO_TORCH_FEAT_AVX2 inline fft_avx2_cplx_t fft_avx2_twiddle(const float* wr, const float* wi, fft_avx2_cplx_t x) {
  const __m256 c = _mm256_loadu_ps(wr), s = _mm256_loadu_ps(wi);
  return {_mm256_fmsub_ps(c, x.r, _mm256_mul_ps(s, x.i)), _mm256_fmadd_ps(c, x.i, _mm256_mul_ps(s, x.r))};
}

SONARO_TORCH_FEAT_AVX2 inline fft_avx2_cplx_t fft_avx2_load(const float* re, const float* im) {
  return {_mm256_loadu_ps(re), _mm256_loadu_ps(im)};
}

SONARO_TORCH_FEAT_AVX2 inline void fft_avx2_store(float* re, float* im, fft_avx2_cplx_t x) {
  _mm256_storeu_ps(re, x.r);
  _mm256_storeu_ps(im, x.i);
}

// Two radix-2 stages, of half sizes `half` and 2 half, in one sweep over the
// points: the same products as two sweeps, with half the loads and stores.
// w1 holds the first stage's twiddles, w2 the second's.
SONARO_TORCH_FEAT_AVX2 void fft_avx2_two_stages(float* re, float* im, std::size_t n, std::size_t half,
                                                const float* w1r, const float* w1i, const float* w2r,
                                                const float* w2i) {
  for (std::size_t b = 0; b < n; b += 4 * half) {
    float* r = re + b;
    float* i = im + b;
    for (std::size_t t = 0; t < half; t += 8) {
      const fft_avx2_cplx_t a = fft_avx2_load(r + t, i + t);
      const fft_avx2_cplx_t wb = fft_avx2_twiddle(w1r + t, w1i + t, fft_avx2_load(r + half + t, i + half + t));
      const fft_avx2_cplx_t c = fft_avx2_load(r + 2 * half + t, i + 2 * half + t);
      const fft_avx2_cplx_t wd = fft_avx2_twiddle(w1r + t, w1i + t, fft_avx2_load(r + 3 * half + t, i + 3 * half + t));
      const fft_avx2_cplx_t a1 = fft_avx2_add(a, wb), b1 = fft_avx2_sub(a, wb);
      const fft_avx2_cplx_t c1 = fft_avx2_twiddle(w2r + t, w2i + t, fft_avx2_add(c, wd));
      const fft_avx2_cplx_t d1 = fft_avx2_twiddle(w2r + half + t, w2i + half + t, fft_avx2_sub(c, wd));
      fft_avx2_store(r + t, i + t, fft_avx2_add(a1, c1));
      fft_avx2_store(r + 2 * half + t, i + 2 * half + t, fft_avx2_sub(a1, c1));
      fft_avx2_store(r + half + t, i + half + t, fft_avx2_add(b1, d1));
      fft_avx2_store(r + 3 * half + t, i + 3 * half + t, fft_avx2_sub(b1, d1));
    }
  }
}

SONARO_TORCH_FEAT_AVX2 void fft_avx2_stage(float* re, float* im, std::size_t n, std::size_t half, const float* wr,
                                           const float* wi) {
  for (std::size_t b = 0; b < n; b += 2 * half) {
    float* lr = re + b;
    float* li = im + b;
    float* hr = lr + half;
    float* hi = li + half;
    for (std::size_t t = 0; t < half; t += 8) {
      const __m256 c = _mm256_loadu_ps(wr + t), s = _mm256_loadu_ps(wi + t);
      const __m256 xr = _mm256_loadu_ps(hr + t), xi = _mm256_loadu_ps(hi + t);
      const __m256 tr = _mm256_fmsub_ps(c, xr, _mm256_mul_ps(s, xi));
      const __m256 ti = _mm256_fmadd_ps(c, xi, _mm256_mul_ps(s, xr));
      const __m256 ar = _mm256_loadu_ps(lr + t), ai = _mm256_loadu_ps(li + t);
      _mm256_storeu_ps(hr + t, _mm256_sub_ps(ar, tr));
      _mm256_storeu_ps(hi + t, _mm256_sub_ps(ai, ti));
      _mm256_storeu_ps(lr + t, _mm256_add_ps(ar, tr));
      _mm256_storeu_ps(li + t, _mm256_add_ps(ai, ti));
    }
  }
}

// |X[k]|^2 from Z = FFT(z), z[p] = frame[2p] + i frame[2p + 1]: the even and
// odd samples' spectra are E = (Z[k] + conj Z[n - k]) / 2 and
// O = (Z[k] - conj Z[n - k]) / 2i, and X[k] = E + exp(-2 pi i k / M) O.
SONARO_TORCH_FEAT_AVX2 void fft_avx2_split(const float* re, const float* im, std::size_t n, const float* wr,
                                           const float* wi, float* power) {
  power[0] = (re[0] + im[0]) * (re[0] + im[0]);
  for (std::size_t k = 1; k < 8; ++k) {
    const float zr = re[k], zi = im[k], pr = re[n - k], pi = im[n - k];
    const float er = 0.5f * (zr + pr), ei = 0.5f * (zi - pi);
    const float orr = 0.5f * (zi + pi), oi = -0.5f * (zr - pr);
    const float xr = er + wr[k] * orr - wi[k] * oi;
    const float xi = ei + wr[k] * oi + wi[k] * orr;
    power[k] = xr * xr + xi * xi;
  }
  const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 half = _mm256_set1_ps(0.5f);
  for (std::size_t k = 8; k < n; k += 8) {
    const __m256 zr = _mm256_loadu_ps(re + k), zi = _mm256_loadu_ps(im + k);
    // Lane l: Z[n - k - l].
    const __m256 pr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(re + n - k - 7), reverse);
    const __m256 pi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(im + n - k - 7), reverse);
    const __m256 er = _mm256_mul_ps(half, _mm256_add_ps(zr, pr)), ei = _mm256_mul_ps(half, _mm256_sub_ps(zi, pi));
    const __m256 orr = _mm256_mul_ps(half, _mm256_add_ps(zi, pi)), oi = _mm256_mul_ps(half, _mm256_sub_ps(pr, zr));
    const __m256 c = _mm256_loadu_ps(wr + k), s = _mm256_loadu_ps(wi + k);
    const __m256 xr = _mm256_fmadd_ps(c, orr, _mm256_fnmadd_ps(s, oi, er));
    const __m256 xi = _mm256_fmadd_ps(c, oi, _mm256_fmadd_ps(s, orr, ei));
    _mm256_storeu_ps(power + k, _mm256_fmadd_ps(xr, xr, _mm256_mul_ps(xi, xi)));
  }
}

}  // namespace

SONARO_TORCH_FEAT_AVX2 void torch_feat_real_fft_avx2_power(const torch_feat_fft_tables_t& tables, const float* frame,
                                                           float* power, float* work) {
  const std::size_t n = tables.points;
  float* re = work;
  float* im = work + n;
  fft_avx2_first_pass(frame, re, im, n, tables.reversed.data());
  // The stage tables start at length 8, which the first pass has done.
  const float* wr = tables.stage_re.data() + 4;
  const float* wi = tables.stage_im.data() + 4;
  std::size_t half = 8;
  for (; 2 * half < n; half *= 4) {
    fft_avx2_two_stages(re, im, n, half, wr, wi, wr + half, wi + half);
    wr += 3 * half;
    wi += 3 * half;
  }
  if (half < n) fft_avx2_stage(re, im, n, half, wr, wi);
  fft_avx2_split(re, im, n, tables.split_re.data(), tables.split_im.data(), power);
}

SONARO_PROFILE_END
}  // namespace sonaro
