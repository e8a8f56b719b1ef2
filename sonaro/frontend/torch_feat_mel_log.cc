/*
 * Computes the log filter-bank energies of a power spectrum by one of two routes, fixed at
 * construction. The baseline route walks the filter bank itself, while the AVX2 route reads a
 * zero-padded copy that the constructor packs whichever route is chosen.
 */
#include "sonaro/frontend/torch_feat_mel_log.h"

#include <cmath>

#include "sonaro/frontend/torch_feat_mel_log_avx2.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

torch_feat_packed_bank_t pack_bank(const feat_mel_filter_bank_t& bank, double guard) {
  torch_feat_packed_bank_t packed;
  packed.guard = guard;
  packed.filters = bank.size();
  for (int k = 0; k < bank.size(); ++k) {
    const feat_mel_filter_bank_t::filter_t& f = bank.filter(k);
    torch_feat_packed_bank_t::band_t band;
    band.first_bin = f.first_bin;
    band.bins = f.bin_count;
    // Taken before the weights are appended, so it is the index of this band's first weight.
    band.offset = static_cast<int>(packed.weights.size());
    const auto from = bank.weights().begin() + f.offset;
    packed.weights.insert(packed.weights.end(), from, from + f.bin_count);
    // Rounds the band up to whole groups of eight: 11 bins take 16 weights, the last five zero.
    // The kernel can then load eight weights at a time without running into the next band.
    packed.weights.resize(static_cast<std::size_t>(band.offset) + 8 * static_cast<std::size_t>((f.bin_count + 7) / 8),
                          0.0f);
    packed.bands.push_back(band);
  }
  // Empty bands up to a whole group, so that the kernel never tests for the last.
  packed.bands.resize((packed.bands.size() + 7) / 8 * 8);
  return packed;
}

}  // namespace

torch_feat_mel_log_t::torch_feat_mel_log_t(const feat_mel_filter_bank_t& bank, double guard, torch_feat_isa_t isa)
    : bank_(bank),
      guard_(guard),
      isa_(torch_feat_checked_isa(isa, "torch_feat_mel_log_t")),
      packed_(pack_bank(bank, guard)) {}

void torch_feat_mel_log_t::apply(const float* power, float* row) const {
  if (isa_ == torch_feat_isa_t::avx2) {
    torch_feat_mel_log_avx2(packed_, power, row);
    return;
  }
  for (int k = 0; k < bank_.size(); ++k) {
    const float e = bank_.energy(k, power);
    // The guard is added in double and keeps a silent band finite: zero energy with a guard of
    // 5.96e-8 gives about -16.6 instead of minus infinity.
    row[k] = static_cast<float>(std::log(static_cast<double>(e) + guard_));
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
