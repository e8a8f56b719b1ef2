/*
 * Turns frames of raw samples into rows of log filter-bank energies or cepstral coefficients. The
 * constructor validates the settings and builds the tables, which the const methods only read.
 * compute_frame takes one frame through pre-emphasis, window, FFT, power spectrum and filters
 * inside the caller's scratch, and write_row lays out the result. compute slides that frame over a
 * whole signal, reusing one scratch.
 */
#include "sonaro/frontend/feat_computer.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cmath>
#include <numbers>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/feat_hamming_window.h"
#include "sonaro/frontend/feat_mel_scale.h"
#include "sonaro/frontend/feat_voicing.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Returns its argument so that it can sit in the first member's initialiser: bad settings throw
// before sizes or tables are derived from them.
const feat_settings_t& validated(const feat_settings_t& s) {
  if (std::string problem = s.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  return s;
}

// Two edges on one bin would make a zero-width side; spread them a bin apart.
void spread_degenerate(feat_filter_edges_t& e, float bin_hz) {
  // Equal edges would make a filter weight divide by zero. At 0 Hz the left edge cannot go lower,
  // so the centre moves up instead.
  if (std::fabs(e[1] - e[0]) < 1e-8) {
    if (e[0] <= bin_hz * 1e-8) {
      e[1] += bin_hz;
    } else {
      e[0] -= bin_hz;
    }
  }
  // Comes second because raising the centre can land it on the right edge: with 31.25 Hz bins, 0,
  // 0, 31.25 becomes 0, 31.25, 31.25 and then 0, 31.25, 62.5.
  if (std::fabs(e[2] - e[1]) < 1e-8) e[2] += bin_hz;
}

std::vector<feat_filter_edges_t> filter_edges(const feat_settings_t& s, int used, float warp) {
  const float bin_hz = static_cast<float>(s.rate) / static_cast<float>(s.fft_size);
  const float mel_lo = feat_mel_of(s.band_low, warp);
  const float mel_hi = feat_mel_of(s.band_high, warp);
  // Filter k spans points k to k + 2, so neighbours overlap; `used` filters need used + 2 points,
  // hence used + 1 steps.
  const float step = (mel_hi - mel_lo) / static_cast<float>(used + 1);
  std::vector<feat_filter_edges_t> edges(static_cast<std::size_t>(used));
  for (int k = 0; k < used; ++k) {
    for (int i = 0; i < 3; ++i) {
      const float t = static_cast<float>(k + i) * step + mel_lo;
      edges[k][i] = feat_snapped_hz(t, warp, bin_hz);
    }
    spread_degenerate(edges[k], bin_hz);
  }
  return edges;
}

}  // namespace

float feat_warp_factor(float warp_low, float warp_high, int r) {
  return warp_low + (warp_high - warp_low) * static_cast<float>(r % 1024) * (1.0f / 1024.0f);
}

float feat_draw_warp_factor(const feat_settings_t& settings, int (*draw)()) {
  if (settings.warp_low == 0.0f) return 1.0f;
  return feat_warp_factor(settings.warp_low, settings.warp_high, draw());
}

feat_computer_t::feat_computer_t(const feat_settings_t& settings, float warp)
    : settings_(validated(settings)),
      warp_(warp),
      frame_length_(settings.frame_length()),
      frame_step_(settings.frame_step()),
      used_filters_(settings.used_filters()),
      row_size_(settings.row_size()),
      pitch_min_(settings.effective_pitch_min()),
      window_(feat_hamming_window(frame_length_)),
      fft_(static_cast<std::size_t>(settings.fft_size)),
      bank_(filter_edges(settings, used_filters_, warp),
            static_cast<float>(settings.rate) / static_cast<float>(settings.fft_size), settings.fft_size) {
  build_cepstral_tables();
}

void feat_computer_t::build_cepstral_tables() {
  if (settings_.transform != feat_transform_t::dct2) return;
  const int n = used_filters_;
  cosines_.resize(static_cast<std::size_t>(settings_.cepstra) * n);
  for (int i = 0; i < settings_.cepstra; ++i) {
    for (int k = 0; k < n; ++k) {
      cosines_[i * n + k] = static_cast<float>(std::cos((k + 0.5) * i * std::numbers::pi / n));
    }
  }
  const float l = settings_.lifter;
  if (l > 0.0f) {
    lifter_.resize(static_cast<std::size_t>(settings_.cepstra));
    for (int i = 0; i < settings_.cepstra; ++i) {
      // Rises from 1 at i = 0 to 1 + l / 2 at i = l / 2: a lifter of 22 scales coefficient 11 by
      // 12.
      lifter_[i] = static_cast<float>(std::sin(i * std::numbers::pi / l) * static_cast<double>(l * 0.5f) + 1.0);
    }
  }
}

feat_frame_scratch_t feat_computer_t::make_scratch() const {
  const auto m = static_cast<std::size_t>(settings_.fft_size);
  feat_frame_scratch_t s;
  s.frame.assign(m, 0.0f);
  s.spectrum.assign(2 * m, 0.0f);
  s.power.assign(m, 0.0f);
  s.energies.assign(static_cast<std::size_t>(used_filters_), 0.0f);
  return s;
}

void feat_computer_t::compute_frame(const float* samples, float previous, float* row,
                                    feat_frame_scratch_t& scratch) const {
  const int m = settings_.fft_size;
  const int n = frame_length_;
  float* x = scratch.frame.data();
  std::copy(samples, samples + n, x);
  std::fill(x + n, x + m, 0.0f);
  // Runs backwards so that x[i - 1] is still the raw sample; going forwards would feed filtered
  // values back in. x[0] has no neighbour in the buffer and takes `previous`.
  for (int i = n - 1; i >= 1; --i) x[i] -= kPreemphasis * x[i - 1];
  x[0] -= kPreemphasis * previous;
  Eigen::Map<Eigen::ArrayXf>(x, n) *= Eigen::Map<const Eigen::ArrayXf>(window_.data(), n);

  Eigen::Map<Eigen::ArrayXf, 0, Eigen::InnerStride<2>> re(scratch.spectrum.data(), m);
  Eigen::Map<Eigen::ArrayXf, 0, Eigen::InnerStride<2>> im(scratch.spectrum.data() + 1, m);
  re = Eigen::Map<const Eigen::ArrayXf>(x, m);
  im.setZero();
  fft_.run(scratch.spectrum.data());
  Eigen::Map<Eigen::ArrayXf> power(scratch.power.data(), m);
  power = re.square() + im.square();
  power[0] = re[0] * re[0];

  double sum = 0.0;
  // Leaves out bin 0 but includes the upper half, which mirrors the lower for real input, so
  // paired bins count twice.
  for (int j = 1; j < m; ++j) sum += scratch.power[j];
  for (int k = 0; k < used_filters_; ++k) {
    const float e = bank_.energy(k, scratch.power.data());
    // Adding 1 makes a filter without energy give 0 rather than the log of 0.
    scratch.energies[k] = static_cast<float>(std::log(static_cast<double>(e + 1.0f)));
  }
  write_row(scratch, std::log(1.0 + sum), row);
  if (settings_.writes_voicing()) row[row_size_ - 1] = voicing(scratch.frame);
}

void feat_computer_t::write_row(const feat_frame_scratch_t& scratch, double energy, float* row) const {
  const int n = used_filters_;
  // With 24 filters and flags 3, the energy goes to column 0, the filters to columns 1 to 24 and a
  // 0 to column 25.
  if (settings_.transform == feat_transform_t::none) {
    int c = 0;
    if (settings_.flags & 1) row[c++] = static_cast<float>(energy);
    std::copy(scratch.energies.begin(), scratch.energies.end(), row + c);
    if (settings_.flags & 2) row[c + n] = 0.0f;
    return;
  }
  const double factor = std::sqrt(2.0 / n);
  for (int i = 0; i < settings_.cepstra; ++i) {
    const float* c = cosines_.data() + static_cast<std::size_t>(i) * n;
    float s = 0.0f;
    for (int k = 0; k < n; ++k) s += scratch.energies[k] * c[k];
    row[i] = static_cast<float>(factor * static_cast<double>(s));
    if (!lifter_.empty()) row[i] *= lifter_[i];
  }
}

// Normalised autocorrelation peak over the lags of the voicing range.
float feat_computer_t::voicing(const std::vector<float>& x) const {
  // A high pitch means a short period: at rate 16000, a pitch_max of 400 gives the shortest lag,
  // 40, and a minimum of 50 the longest, 320.
  return feat_voicing(x.data(), settings_.fft_size, settings_.rate / settings_.pitch_max, settings_.rate / pitch_min_);
}

std::vector<std::vector<float>> feat_computer_t::compute(std::span<const float> signal, std::size_t* consumed) const {
  std::vector<std::vector<float>> rows;
  feat_frame_scratch_t scratch = make_scratch();
  const std::size_t n = static_cast<std::size_t>(frame_length_);
  const std::size_t h = static_cast<std::size_t>(frame_step_);
  std::size_t p = 0;
  float previous = 0.0f;
  // p never passes signal.size(), so the unsigned difference cannot wrap. With frames of 400, a
  // step of 160 and 1000 samples, frames start at 0, 160, 320 and 480; p ends at 640, leaving 360
  // samples.
  while (signal.size() - p >= n) {
    rows.emplace_back(static_cast<std::size_t>(row_size_));
    compute_frame(signal.data() + p, previous, rows.back().data(), scratch);
    // The next frame starts h samples later; past the frame the buffer is zero.
    previous = h <= n ? signal[p + h - 1] : 0.0f;
    p = std::min(p + h, signal.size());
  }
  if (consumed) *consumed = p;
  return rows;
}

SONARO_PROFILE_END
}  // namespace sonaro
