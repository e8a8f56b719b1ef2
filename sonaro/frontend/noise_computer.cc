/*
 * Adds uniform noise to floats in place. All values share one generator, so the noise a value gets
 * depends on how many values came before it since construction or the last reset.
 */
#include "sonaro/frontend/noise_computer.h"

#include <cmath>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string noise_settings_t::Validate() const {
  if (!std::isfinite(range)) return "noise: range = " + std::to_string(range) + " is not a finite number";
  return {};
}

std::string noise_settings_t::ToString() const {
  std::ostringstream s;
  s << "noise_settings_t(range=" << range << ")";
  return s.str();
}

noise_computer_t::noise_computer_t(const noise_settings_t& settings) : settings_(settings) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
}

// b mod 65537 is uniform once the one value with b / 65537 == 65535 (the top
// of the 32-bit range) is drawn again.
int noise_computer_t::draw() {
  std::uint32_t b = generator_();
  while (b / 65537u == 65535u) b = generator_();
  // The remainder 0 ... 65536 is shifted to be symmetric about 0: b = 65536 gives 32768, b = 65537
  // gives -32768.
  return static_cast<int>(b % 65537u) - 32768;
}

void noise_computer_t::apply(std::span<float> values) {
  const double amplitude = static_cast<double>(settings_.range);
  for (float& x : values) {
    const int u = draw();
    // Summed in double and rounded to float once. With amplitude 100, u = -16384 moves the value
    // by -50.
    x = static_cast<float>(static_cast<double>(x) + u * (1.0 / 32768.0) * amplitude);
  }
}

void noise_computer_t::apply(std::vector<std::vector<float>>& rows) {
  for (auto& row : rows) apply(std::span<float>(row));
}

void noise_computer_t::reset() { generator_.seed(kResetSeed); }

SONARO_PROFILE_END
}  // namespace sonaro
