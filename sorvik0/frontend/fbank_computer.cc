/*
 * Turns one frame of samples into a row of log filter energies. The settings are checked before
 * the buffers and the filter bank are built from them. Each frame then passes through the
 * transform, a power spectrum of the lower half of the bins, the filters and the logarithm. The
 * returned carry belongs to the next frame, so a caller must compute frames in order.
 */
#include "sorvik0/frontend/fbank_computer.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cmath>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/feat_voicing.h"
#include "sorvik0/frontend/fbank_filter_bank.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Returns its argument so that the check runs in the initializer of settings_, the first member,
// ahead of those sized from the settings.
const fbank_settings_t& usable_fbank_settings(const fbank_settings_t& s) {
  if (std::string p = s.problem(); !p.empty()) throw incorrect_use_exception(p);
  return s;
}

}  // namespace

int fbank_settings_t::window() const { return legacy_frame_samples(rate, window_len); }

int fbank_settings_t::shift() const { return legacy_frame_samples(rate, fbank_computer_t::kFrameShift); }

std::string fbank_settings_t::problem() const {
  if (std::string p = legacy_framing_problem("fbank", rate, window_len, fft_size); !p.empty()) return p;
  std::ostringstream s;
  s << "fbank: ";
  if (row_size < 1 || row_size > fft_size) {
    s << "nflt " << row_size << " must be 1 to fft_size (" << fft_size << ")";
  } else if (mel_filters < 0 || mel_filters > row_size) {
    s << "the mel filter count " << mel_filters << " must be 0 to nflt (" << row_size << ")";
  } else if (!(band_low >= 0.0f && band_low < band_high && std::isfinite(band_high))) {
    // The test is negated as a whole so that a NaN bound, which fails every comparison, is
    // reported too.
    s << "freq_range [" << band_low << "," << band_high << "] must be two increasing frequencies from 0";
  } else if (!(warp > 0.0f && std::isfinite(warp))) {
    s << "rnd_vtln draws the warp factor " << warp << "; it must be positive";
  } else if (pitch_low > 0 && pitch_high <= 0) {
    // Checked only with voicing on, where compute_frame() divides by this value.
    s << "pitch_range upper value " << pitch_high << " must be positive";
  } else {
    return {};
  }
  return s.str();
}

fbank_computer_t::fbank_computer_t(const fbank_settings_t& settings)
    : settings_(usable_fbank_settings(settings)),
      shift_(settings.shift()),
      frame_(settings.window(), settings.fft_size),
      bank_(make_fbank_filter_bank(settings.mel_filters, settings.rate, settings.fft_size, settings.band_low,
                                   settings.band_high, settings.warp)),
      power_(static_cast<std::size_t>(settings.fft_size / 2), 0.0f) {}

float fbank_computer_t::compute_frame(const float* samples, int count, float carry, float* row) {
  // The next frame starts at index shift_, so the sample before it is at shift_ - 1.
  const float next = frame_.transform(samples, count, carry, shift_ - 1);
  const int half = settings_.fft_size / 2;
  const float* c = frame_.spectrum();
  // Real parts lie at even floats and imaginary parts at odd ones, hence the stride of 2.
  Eigen::Map<const Eigen::ArrayXf, 0, Eigen::InnerStride<2>> re(c, half);
  Eigen::Map<const Eigen::ArrayXf, 0, Eigen::InnerStride<2>> im(c + 1, half);
  Eigen::Map<Eigen::ArrayXf> power(power_.data(), half);
  power = im.square() + re.square();
  // The line above also added the square of c[1] to bin 0; this keeps c[0] alone.
  power[0] = c[0] * c[0];

  const int n = settings_.mel_filters;
  for (int i = 0; i < n; ++i) {
    const float e = bank_.energy(i, power_.data());
    // Adding 1 makes an energy of 0 give 0 instead of minus infinity.
    row[i] = static_cast<float>(std::log(static_cast<double>(e + 1.0f)));
  }
  std::fill(row + n, row + settings_.row_size, 0.0f);
  // Runs after the fill, which would otherwise zero the last column. Integer division turns
  // pitches into periods in samples: at 16000 Hz, 400 Hz gives 40 and 80 Hz gives 200.
  if (settings_.pitch_low > 0) {
    row[settings_.row_size - 1] = feat_voicing(frame_.frame(), settings_.fft_size,
                                               settings_.rate / settings_.pitch_high,
                                               settings_.rate / settings_.pitch_low);
  }
  return next;
}

SONARO_PROFILE_END
}  // namespace sonaro
