#pragma once
// Mean and variance normalisation of feature rows ("cms"): fixed vectors,
// statistics of each message, and a running (forgetting-factor) estimate.

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct cms_settings_t {
  int columns = 0;               // the source's values per row, >= 0 (>= 1 with pitch)
  bool pitch = false;            // leave the last column untouched
  float ff = 0.0f;               // forgetting factor of the running estimate; 0 = off
  bool cmn_loc = false;          // mean from each message
  bool var_loc = false;          // deviation from each message (only with cmn_loc)
  std::vector<float> cmn_init{};  // fixed means; empty = none; short lists are padded with 0
  std::vector<float> var_init{};  // fixed variances; empty = none; else one per normalised column

  std::string Validate() const;
  std::string ToString() const;
  // Columns that are normalised: columns, less the pitch column.
  int normalised_columns() const { return columns - (pitch ? 1 : 0); }
};

class cms_computer_t {
 public:
  // Throws incorrect_use_exception with settings.Validate()'s text.
  explicit cms_computer_t(const cms_settings_t& settings);

  const cms_settings_t& settings() const { return settings_; }
  const std::vector<float>& mean() const { return mean_; }
  const std::vector<float>& inverse_deviation() const { return inverse_deviation_; }

  // Normalises the rows of one message in place. Every row the statistics or
  // the normalisation read needs normalised_columns() values; a shorter one
  // throws incorrect_use_exception and changes nothing. Allocation-free in
  // the steady state (the local statistics reuse their vectors).
  void process(std::vector<std::vector<float>>& rows);

  // Forgets the running estimate; the fixed vectors stay.
  void reset();

 private:
  struct running_t {
    float weight;
    float keep;
    float value;
  };

  void check_rows(const std::vector<std::vector<float>>& rows) const;
  void local_statistics(const std::vector<std::vector<float>>& rows);
  void normalise(float* x);

  cms_settings_t settings_;
  std::vector<float> mean_;
  std::vector<float> inverse_deviation_;
  std::vector<running_t> running_mean_;
  std::vector<running_t> running_variance_;
};

SONARO_PROFILE_END
}  // namespace sonaro
