#pragma once
// Uniform additive noise ("noise"): every value moves by u / 32768 times the
// amplitude, u uniform in -32768 ... 32768, drawn from one Mersenne Twister.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct noise_settings_t {
  float range = 0.0f;  // amplitude in the units of the values (16-bit sample units for audio)

  std::string Validate() const;
  std::string ToString() const;
};

class noise_computer_t {
 public:
  static constexpr std::uint32_t kResetSeed = 65537;

  // The generator starts from the standard default seed (5489) until reset().
  // Throws incorrect_use_exception with settings.Validate()'s text.
  explicit noise_computer_t(const noise_settings_t& settings);

  const noise_settings_t& settings() const { return settings_; }

  // Adds noise to every value in order; the generator advances once per
  // value (at least) even with amplitude 0. No allocation.
  void apply(std::span<float> values);
  void apply(std::vector<std::vector<float>>& rows);

  // Restarts the generator at kResetSeed, so each task sees the same noise.
  void reset();

 private:
  int draw();

  noise_settings_t settings_;
  std::mt19937 generator_;
};

SONARO_PROFILE_END
}  // namespace sonaro
