/*
 * Spaces filter corners evenly on the warped mel scale, snaps them to the bin grid, and gives the
 * bank both the snapped corners and a copy with coinciding corners pulled apart.
 */
#include "sorvik0/frontend/fbank_filter_bank.h"

#include <vector>

#include "sonaro/frontend/feat_mel_scale.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

feat_mel_filter_bank_t make_fbank_filter_bank(int filters, int rate, int fft_size, float band_low, float band_high,
                                              float warp) {
  const float mel_low = feat_mel_of(band_low, warp);
  // Filters overlap by sharing corners: 40 filters need 41 steps, and no filters still divide by
  // 1.
  const float step = (feat_mel_of(band_high, warp) - mel_low) / static_cast<float>(filters + 1);
  const float bin_hz = static_cast<float>(rate) / static_cast<float>(fft_size);
  const auto count = static_cast<std::size_t>(filters);
  std::vector<feat_filter_edges_t> corners(count), widened(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      const float mel = static_cast<float>(i + k) * step + mel_low;
      corners[i][k] = feat_snapped_hz(mel, warp, bin_hz);
    }
    // Corners 125, 125, 125 become 125, 126, 127 here, while corners[i] keeps the snapped values.
    feat_filter_edges_t& e = widened[i];
    e = corners[i];
    if (e[1] == e[0]) e[1] += 1.0f;
    // Three corners on one bin: past the widened centre, not 0 Hz wide.
    if (e[2] <= e[1]) e[2] = e[1] + 1.0f;
  }
  return feat_mel_filter_bank_t(corners, widened, bin_hz, fft_size);
}

SONARO_PROFILE_END
}  // namespace sonaro
