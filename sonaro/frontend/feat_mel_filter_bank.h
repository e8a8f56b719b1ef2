#pragma once
// Triangular, area-normalised filters over the bins of a power spectrum,
// shared by both feature extractors (they differ only in the edges).

#include <array>
#include <span>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Left, centre and right edge of one filter, in Hz.
using feat_filter_edges_t = std::array<float, 3>;

class feat_mel_filter_bank_t {
 public:
  struct filter_t {
    int first_bin = 0;  // first power-spectrum bin inside the filter
    int bin_count = 0;  // bins inside the filter; 0 for an empty filter
    int offset = 0;     // position of its first weight in weights()
  };

  // bin_hz = rate / fft_size. Only bins below fft_size / 2 are ever used.
  feat_mel_filter_bank_t(std::span<const feat_filter_edges_t> edges, float bin_hz, int fft_size);
  // The bins from `bin_edges`, the weights from `weight_edges` (one per
  // filter each): a recipe that widens degenerate filters for their weights
  // only.
  feat_mel_filter_bank_t(std::span<const feat_filter_edges_t> bin_edges,
                         std::span<const feat_filter_edges_t> weight_edges, float bin_hz, int fft_size);

  int size() const { return static_cast<int>(filters_.size()); }
  const filter_t& filter(int k) const { return filters_[k]; }
  const std::vector<float>& weights() const { return weights_; }

  // Energy of filter k: the weighted sum of its bins, accumulated in float in
  // bin order. `power` holds at least fft_size / 2 values. No allocation.
  float energy(int k, const float* power) const;

 private:
  std::vector<filter_t> filters_;
  std::vector<float> weights_;
};

SONARO_PROFILE_END
}  // namespace sonaro
