#pragma once
// The mel filter bank of the legacy filter-bank processor: corners on the
// warped mel scale snapped to the bin grid; a filter whose centre meets a
// corner is widened by 1 Hz for its weights only (and one whose three
// corners meet on one bin gets its right corner 1 Hz past the widened
// centre, so that its weights are numbers).

#include "sonaro/frontend/feat_mel_filter_bank.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// `filters` filters (>= 0) over [band_low, band_high] Hz at `rate` with a
// `fft_size`-point transform, warp factor `warp` (1 = none).
feat_mel_filter_bank_t make_fbank_filter_bank(int filters, int rate, int fft_size, float band_low, float band_high,
                                              float warp);

SONARO_PROFILE_END
}  // namespace sonaro
