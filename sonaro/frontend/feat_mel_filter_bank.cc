#include "sonaro/frontend/feat_mel_filter_bank.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Scans the bins [0, fft_size / 2] for those inside [left, right]. The bin at
// fft_size / 2 ends the scan, so the Nyquist bin is never inside a filter.
// A filter lying between two bins gets no bins at all (counting from an
// unset first bin would take bins outside the triangle and could reach past
// the spectrum).
void scan_bins(const feat_filter_edges_t& e, float bin_hz, int fft_size, int& first, int& count) {
  const int half = fft_size / 2;
  first = -1;
  count = 0;
  for (int j = 0; j <= half; ++j) {
    const float b = static_cast<float>(j) * bin_hz;
    if (e[0] > b) continue;
    if (b > e[2] || j == half) {
      count = first < 0 ? 0 : j - first;
      break;
    }
    if (first < 0) first = j;
  }
  if (first < 0) first = half;
}

}  // namespace

feat_mel_filter_bank_t::feat_mel_filter_bank_t(std::span<const feat_filter_edges_t> edges, float bin_hz,
                                               int fft_size)
    : feat_mel_filter_bank_t(edges, edges, bin_hz, fft_size) {}

feat_mel_filter_bank_t::feat_mel_filter_bank_t(std::span<const feat_filter_edges_t> bin_edges,
                                               std::span<const feat_filter_edges_t> weight_edges, float bin_hz,
                                               int fft_size) {
  if (weight_edges.size() != bin_edges.size()) {
    throw incorrect_use_exception("feat_mel_filter_bank_t: " + std::to_string(bin_edges.size()) + " filters but " +
                                  std::to_string(weight_edges.size()) + " weight edges");
  }
  const std::span<const feat_filter_edges_t> edges = weight_edges;
  filters_.reserve(bin_edges.size());
  int total = 0;
  for (const auto& e : bin_edges) {
    filter_t f;
    scan_bins(e, bin_hz, fft_size, f.first_bin, f.bin_count);
    f.offset = total;
    total += f.bin_count;
    filters_.push_back(f);
  }
  weights_.reserve(static_cast<std::size_t>(total));
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const float left = edges[k][0], centre = edges[k][1], right = edges[k][2];
    const float s = 2.0f / (right - left);
    for (int j = 0; j < filters_[k].bin_count; ++j) {
      const float f = static_cast<float>(filters_[k].first_bin + j) * bin_hz;
      const float down = (right - f) / (right - centre);
      const float up = (f - left) / (centre - left);
      weights_.push_back(down * s <= s * up ? s * down : s * up);
    }
  }
}

float feat_mel_filter_bank_t::energy(int k, const float* power) const {
  const filter_t& f = filters_[k];
  const float* p = power + f.first_bin;
  const float* w = weights_.data() + f.offset;
  float e = 0.0f;
  for (int j = 0; j < f.bin_count; ++j) e += p[j] * w[j];
  return e;
}

SONARO_PROFILE_END
}  // namespace sonaro
