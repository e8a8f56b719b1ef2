// Compiled through function target attributes rather than a -m flag, so no
// inline function of a shared header is ever built for AVX2 here and then
// picked by the linker for the baseline callers.
#include "sonaro/frontend/torch_feat_mel_log_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sonaro/core/profile.h"

#define SONARO_MEL_LOG_AVX2 __attribute__((target("avx2,fma")))

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Natural logarithm of four positive normal doubles: x = 2^e m with m in
// [sqrt(1/2), sqrt(2)], log m = 2 atanh(s) for s = (m - 1) / (m + 1), |s| < 0.172,
// whose series to s^13 leaves an error below 1e-12: far below what rounding
// the result to float can show, so it rounds as the C library's logarithm does.
SONARO_MEL_LOG_AVX2 inline __m256d mel_log_avx2_log4(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i biased = _mm256_srli_epi64(bits, 52);
  __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFLL)),
                                                  _mm256_set1_epi64x(0x3FF0000000000000LL)));
  // 2^52 + biased, read as a double, less 2^52 + 1023.
  __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000LL))),
                            _mm256_set1_pd(4503599627370496.0 + 1023.0));
  const __m256d above = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
  m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), above);
  e = _mm256_add_pd(e, _mm256_and_pd(above, _mm256_set1_pd(1.0)));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
  const __m256d t = _mm256_mul_pd(s, s);
  __m256d p = _mm256_set1_pd(1.0 / 13.0);
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0 / 11.0));
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0 / 9.0));
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0 / 7.0));
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0 / 5.0));
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0 / 3.0));
  p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(1.0));
  const __m256d log_m = _mm256_mul_pd(_mm256_add_pd(s, s), p);
  // ln 2 in two parts; e ln2_hi is exact for every exponent.
  const __m256d hi = _mm256_set1_pd(6.93147180369123816490e-01), lo = _mm256_set1_pd(1.90821492927058770002e-10);
  return _mm256_fmadd_pd(e, hi, _mm256_fmadd_pd(e, lo, log_m));
}

// Logarithms of eight float energies plus the guard, in double, rounded to float.
SONARO_MEL_LOG_AVX2 inline __m256 mel_log_avx2_log8(__m256 energies, double guard) {
  const __m256d g = _mm256_set1_pd(guard);
  const __m256d lo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(energies)), g);
  const __m256d hi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(energies, 1)), g);
  // NaN, infinite, zero or subnormal sums (possible only from such input) take the C library's answer.
  const __m256d smallest = _mm256_set1_pd(2.2250738585072014e-308), largest = _mm256_set1_pd(1.7976931348623157e308);
  const __m256d in_range = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(lo, smallest, _CMP_GE_OQ),
                                                       _mm256_cmp_pd(lo, largest, _CMP_LE_OQ)),
                                         _mm256_and_pd(_mm256_cmp_pd(hi, smallest, _CMP_GE_OQ),
                                                       _mm256_cmp_pd(hi, largest, _CMP_LE_OQ)));
  if (_mm256_movemask_pd(in_range) != 0xF) {
    alignas(32) double v[8];
    _mm256_store_pd(v, lo);
    _mm256_store_pd(v + 4, hi);
    alignas(32) float out[8];
    for (int i = 0; i < 8; ++i) out[i] = static_cast<float>(std::log(v[i]));
    return _mm256_load_ps(out);
  }
  return _mm256_set_m128(_mm256_cvtpd_ps(mel_log_avx2_log4(hi)), _mm256_cvtpd_ps(mel_log_avx2_log4(lo)));
}

// Lane i: the sum of the lanes of a[i].
SONARO_MEL_LOG_AVX2 inline __m256 mel_log_avx2_sums8(const __m256* a) {
  const __m256 s01 = _mm256_hadd_ps(a[0], a[1]), s23 = _mm256_hadd_ps(a[2], a[3]);
  const __m256 s45 = _mm256_hadd_ps(a[4], a[5]), s67 = _mm256_hadd_ps(a[6], a[7]);
  const __m256 s0123 = _mm256_hadd_ps(s01, s23), s4567 = _mm256_hadd_ps(s45, s67);
  return _mm256_add_ps(_mm256_permute2f128_ps(s0123, s4567, 0x20), _mm256_permute2f128_ps(s0123, s4567, 0x31));
}

}  // namespace

SONARO_MEL_LOG_AVX2 void torch_feat_mel_log_avx2(const torch_feat_packed_bank_t& bank, const float* power,
                                                 float* row) {
  // The last group of a band loads only the band's own bins: reading on would
  // pass the spectrum's end, or carry a neighbour's non-finite bin in.
  alignas(32) static constexpr int kFirstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::size_t filters = static_cast<std::size_t>(bank.filters);
  for (std::size_t k0 = 0; k0 < filters; k0 += 8) {
    const std::size_t count = std::min<std::size_t>(8, filters - k0);
    __m256 acc[8];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
      acc[i] = _mm256_setzero_ps();
      const torch_feat_packed_bank_t::band_t& b = bank.bands[k0 + i];
      const float* p = power + b.first_bin;
      const float* w = bank.weights.data() + b.offset;
      int j = 0;
      for (; j + 8 <= b.bins; j += 8) acc[i] = _mm256_fmadd_ps(_mm256_loadu_ps(w + j), _mm256_loadu_ps(p + j), acc[i]);
      if (j < b.bins) {
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - (b.bins - j)));
        acc[i] = _mm256_fmadd_ps(_mm256_loadu_ps(w + j), _mm256_maskload_ps(p + j, mask), acc[i]);
      }
    }
    const __m256 logs = mel_log_avx2_log8(mel_log_avx2_sums8(acc), bank.guard);
    if (count == 8) {
      _mm256_storeu_ps(row + k0, logs);
    } else {
      alignas(32) float out[8];
      _mm256_store_ps(out, logs);
      std::copy(out, out + count, row + k0);
    }
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
