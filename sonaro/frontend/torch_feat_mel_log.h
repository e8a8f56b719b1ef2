#pragma once
// Log filter-bank energies of one power spectrum for the torch-style
// extractor: row[k] = log(sum_j w[k][j] power[j] + guard), the sum running
// over filter k's band only. The baseline build sums each band in bin order
// and takes the logarithm in double; the AVX2 build sums eight bins at a time
// and takes a double-precision logarithm of its own, four values at a time.
//
// Immutable after construction; apply() may be called from many threads.

#include <cstddef>
#include <vector>

#include "sonaro/frontend/feat_mel_filter_bank.h"
#include "sonaro/frontend/torch_feat_isa.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A filter bank with each band's weights zero-filled to whole groups of
// eight, and empty bands after the last up to a whole group of eight bands.
struct torch_feat_packed_bank_t {
  struct band_t {
    int first_bin = 0;
    int bins = 0;
    int offset = 0;  // first weight in weights
  };
  std::vector<band_t> bands;
  std::vector<float> weights;
  int filters = 0;  // the bank's own bands
  double guard = 0.0;
};

class torch_feat_mel_log_t {
 public:
  // isa: a build this processor runs (else incorrect_use_exception).
  torch_feat_mel_log_t(const feat_mel_filter_bank_t& bank, double guard,
                       torch_feat_isa_t isa = torch_feat_best_isa());

  int size() const { return bank_.size(); }

  // power holds the fft_size / 2 bins the bank was built for (no band reads
  // past its own bins); row receives size() values. No allocation.
  void apply(const float* power, float* row) const;

 private:
  feat_mel_filter_bank_t bank_;
  double guard_;
  torch_feat_isa_t isa_;
  torch_feat_packed_bank_t packed_;
};

SONARO_PROFILE_END
}  // namespace sonaro
