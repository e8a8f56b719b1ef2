/*
 * Turns a whole 16-bit-range signal into rows of log mel energies. The constructor checks the
 * settings and derives the window, transform, filter bank and logarithm stage from them. compute()
 * scales, pre-emphasises and pads the signal once, then steps through it and hands each position
 * to compute_frame(), which windows the samples, takes their power spectrum and writes one row.
 * Working memory comes in through the scratch argument, so compute_frame() changes nothing in the
 * object itself.
 */
#include "sonaro/frontend/torch_feat_computer.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cmath>
#include <memory>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/feat_hamming_window.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Called while settings_, the first member, is initialised, so bad settings throw before any
// length or table is derived from them.
const torch_feat_settings_t& validated(const torch_feat_settings_t& s) {
  if (std::string problem = s.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  return s;
}

// Linear below 1000 Hz and logarithmic above; both branches give 15 mel at 1000 Hz, so the curve
// has no jump. 6400 Hz gives 15 + 27 = 42.
double slaney_mel(double hz) { return hz < 1000.0 ? 3.0 * hz / 200.0 : 15.0 + 27.0 * std::log(hz / 1000.0) / std::log(6.4); }

// Inverse of slaney_mel, switching branch at the same point: 42 mel gives 1000 * 6.4 = 6400 Hz.
double slaney_hz(double mel) { return mel < 15.0 ? 200.0 * mel / 3.0 : 1000.0 * std::pow(6.4, (mel - 15.0) / 27.0); }

// Places num_filters + 2 points at equal mel distances and gives filter k the points k, k + 1 and
// k + 2, so neighbouring filters overlap: the centre of one is the lower edge of the next.
std::vector<feat_filter_edges_t> filter_edges(const torch_feat_settings_t& s) {
  const float mel_lo = static_cast<float>(slaney_mel(s.band_low));
  const float mel_hi = static_cast<float>(slaney_mel(s.band_high));
  const float step = (mel_hi - mel_lo) / static_cast<float>(s.num_filters + 1);
  std::vector<feat_filter_edges_t> edges(static_cast<std::size_t>(s.num_filters));
  for (int k = 0; k < s.num_filters; ++k) {
    for (int i = 0; i < 3; ++i) {
      const float m = static_cast<float>(k + i) * step + mel_lo;
      edges[k][i] = static_cast<float>(slaney_hz(m));
    }
  }
  return edges;
}

// The scaled, pre-emphasised signal (pre[i] = x[i] s - 0.97 x[i - 1] s with
// x[-1] = 0), reflected at both ends without repeating the edge samples:
// n + 2 half values, n > half. Each sample is scaled again where it is the
// previous one, so that the loop vectorises and rounds as the stream does.
std::unique_ptr<float[]> padded_signal(std::span<const float> signal, std::size_t half) {
  using array_t = Eigen::Array<float, Eigen::Dynamic, 1>;
  const auto n = static_cast<Eigen::Index>(signal.size());
  std::unique_ptr<float[]> padded(new float[signal.size() + 2 * half]);  // every value written below
  float* x = padded.get() + half;
  const float s = torch_feat_computer_t::kScale;
  x[0] = signal[0] * s - torch_feat_computer_t::kPreemphasis * 0.0f;
  Eigen::Map<array_t>(x + 1, n - 1) =
      Eigen::Map<const array_t>(signal.data() + 1, n - 1) * s -
      torch_feat_computer_t::kPreemphasis * (Eigen::Map<const array_t>(signal.data(), n - 1) * s);
  // Mirrors around x[0], reading x[half] down to x[1], which is why n > half is required. With
  // half = 2 and samples a b c d, the result is c b a b c d c b.
  for (std::size_t i = 0; i < half; ++i) padded[i] = x[half - i];
  // Mirrors around the last sample; the final read is x[n - 1 - half], still inside the signal.
  // Both mirrors copy finished values, so they must follow the pre-emphasis.
  for (std::size_t i = 0; i < half; ++i) x[signal.size() + i] = x[signal.size() - 2 - i];
  return padded;
}

}  // namespace

// Members are built in declaration order: frame_length_ before the window that needs it, and bank_
// before mel_log_. The bank gets the width of one bin in Hz, for example 16000 / 512 = 31.25.
torch_feat_computer_t::torch_feat_computer_t(const torch_feat_settings_t& settings, torch_feat_isa_t isa)
    : settings_(validated(settings)),
      frame_length_(settings.frame_length()),
      frame_step_(settings.frame_step()),
      window_(feat_hamming_window(frame_length_)),
      fft_(static_cast<std::size_t>(settings.fft_size), isa),
      bank_(filter_edges(settings), static_cast<float>(settings.rate) / static_cast<float>(settings.fft_size),
            settings.fft_size),
      mel_log_(bank_, kGuard, isa) {}

torch_feat_frame_scratch_t torch_feat_computer_t::make_scratch() const {
  const auto m = static_cast<std::size_t>(settings_.fft_size);
  torch_feat_frame_scratch_t s;
  s.frame.assign(m, 0.0f);
  s.spectrum.assign(m, 0.0f);
  s.power.assign(m / 2, 0.0f);
  return s;
}

void torch_feat_computer_t::compute_frame(const float* x, float* row, torch_feat_frame_scratch_t& scratch) const {
  const int m = settings_.fft_size;
  const int n = frame_length_;
  float* b = scratch.frame.data();
  Eigen::Map<Eigen::ArrayXf>(b, n) =
      Eigen::Map<const Eigen::ArrayXf>(x, n) * Eigen::Map<const Eigen::ArrayXf>(window_.data(), n);
  // Clears the tail on each call, so the result does not depend on what the scratch held before.
  std::fill(b + n, b + m, 0.0f);
  fft_.power(b, scratch.power.data(), scratch.spectrum.data());
  mel_log_.apply(scratch.power.data(), row);
}

std::vector<std::vector<float>> torch_feat_computer_t::compute(std::span<const float> signal,
                                                               std::size_t* consumed) const {
  std::vector<std::vector<float>> rows;
  const std::size_t half = static_cast<std::size_t>(settings_.fft_size) / 2;
  // Nothing is padded on this path, so consumed is the plain signal length.
  if (signal.size() <= half) {
    if (consumed) *consumed = signal.size();
    return rows;
  }
  const std::unique_ptr<float[]> padded = padded_signal(signal, half);
  const std::size_t length = signal.size() + 2 * half;
  torch_feat_frame_scratch_t scratch = make_scratch();
  const std::size_t n = static_cast<std::size_t>(frame_length_);
  const std::size_t h = static_cast<std::size_t>(frame_step_);
  // Centres the window within fft_size samples. With n = 400 and fft_size = 512, first is 56 and
  // the first window's middle is 56 + 200 = 256, exactly where the padding ends and the signal
  // starts.
  const std::size_t first = (static_cast<std::size_t>(settings_.fft_size) - n) / 2;
  // Counts the passes of the loop below, whose bound is strict. For 1000 samples, half = 256, n =
  // 400 and h = 160, length is 1512 and the count is 1055 / 160 + 1 = 7. The test in front keeps
  // the unsigned subtraction from wrapping.
  rows.reserve(first + n < length ? (length - 1 - n - first) / h + 1 : 0);
  for (std::size_t u = first; u + n < length; u += h) {
    rows.emplace_back(static_cast<std::size_t>(row_size()));
    compute_frame(padded.get() + u, rows.back().data(), scratch);
  }
  if (consumed) *consumed = length;
  return rows;
}

SONARO_PROFILE_END
}  // namespace sonaro
