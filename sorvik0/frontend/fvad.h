#pragma once
// The Gaussian-model voice activity detector of the legacy front end, under
// the fvad_* calls its processors make, over the detector that Debian's
// WebRTC audio-processing library exports (WebRtcVad_*).
//
// One detector per processor; a detector is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct fvad_t;

// A new detector in its initial state (mode 0, 8000 Hz); nullptr when it
// cannot be made.
fvad_t* fvad_new();
void fvad_free(fvad_t* inst);
// Back to the initial state: mode 0, 8000 Hz, no history.
void fvad_reset(fvad_t* inst);
// Modes 0 (least aggressive) to 3: 0; any other value -1, mode unchanged.
int fvad_set_mode(fvad_t* inst, int mode);
// 8000, 16000, 32000 or 48000 Hz: 0; any other -1, rate unchanged.
int fvad_set_sample_rate(fvad_t* inst, int rate);
// One frame of 10, 20 or 30 ms at the rate: 1 voice, 0 no voice; -1 for any
// other length.
int fvad_process(fvad_t* inst, const std::int16_t* frame, std::size_t length);

// Whether fvad_set_sample_rate takes the rate, and fvad_process frames of
// `length` samples at it.
bool fvad_rate_supported(int rate);
bool fvad_frame_supported(int rate, std::size_t length);

struct fvad_deleter_t {
  void operator()(fvad_t* inst) const { fvad_free(inst); }
};
using fvad_ptr_t = std::unique_ptr<fvad_t, fvad_deleter_t>;

SONARO_PROFILE_END
}  // namespace sonaro
