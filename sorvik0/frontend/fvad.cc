/*
 * Wraps the WebRTC voice detector in an fvad_t that pairs its handle with a sample rate. The rate
 * is kept here because WebRtcVad_Process takes it on every call: fvad_set_sample_rate() records it
 * and fvad_process() passes it on.
 */
#include "sorvik0/frontend/fvad.h"

#include "sonaro/core/profile.h"

// The detector of libwebrtc_audio_processing.so.1; its header is not shipped.
extern "C" {
// C symbol names carry no parameter types, so a declaration that differs from the library would
// still link and then pass its arguments wrongly.
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create();
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const std::int16_t* audio_frame, std::size_t frame_length);
int WebRtcVad_ValidRateAndFrameLength(int rate, std::size_t frame_length);
}

namespace sonaro {
SONARO_PROFILE_BEGIN

struct fvad_t {
  WebRtcVadInst* core = nullptr;
  int rate = 8000;
};

fvad_t* fvad_new() {
  WebRtcVadInst* core = WebRtcVad_Create();
  if (!core) return nullptr;
  if (WebRtcVad_Init(core) != 0) {
    WebRtcVad_Free(core);
    return nullptr;
  }
  return new fvad_t{core, 8000};
}

void fvad_free(fvad_t* inst) {
  if (!inst) return;
  WebRtcVad_Free(inst->core);
  delete inst;
}

// Unlike fvad_free(), this needs a non-null inst. A caller that wants another mode or rate must
// set them again afterwards.
void fvad_reset(fvad_t* inst) {
  // Init restores the default mode (0) and clears the history.
  WebRtcVad_Init(inst->core);
  inst->rate = 8000;
}

int fvad_set_mode(fvad_t* inst, int mode) {
  if (mode < 0 || mode > 3) return -1;
  return WebRtcVad_set_mode(inst->core, mode) == 0 ? 0 : -1;
}

bool fvad_rate_supported(int rate) { return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000; }

bool fvad_frame_supported(int rate, std::size_t length) {
  return fvad_rate_supported(rate) && WebRtcVad_ValidRateAndFrameLength(rate, length) == 0;
}

int fvad_set_sample_rate(fvad_t* inst, int rate) {
  if (!fvad_rate_supported(rate)) return -1;
  inst->rate = rate;
  return 0;
}

int fvad_process(fvad_t* inst, const std::int16_t* frame, std::size_t length) {
  // At 16000 Hz this lets frames of 160, 320 or 480 samples through.
  if (!fvad_frame_supported(inst->rate, length)) return -1;
  const int decision = WebRtcVad_Process(inst->core, inst->rate, frame, length);
  return decision < 0 ? -1 : (decision > 0 ? 1 : 0);
}

SONARO_PROFILE_END
}  // namespace sonaro
