/*
 * Feeds the files' samples to the component in rounds, one buffer per file and round, so that the
 * tasks advance together. The first status other than 0, from the component or from the pacing,
 * ends the pushing.
 */
#include "platform/host/audio_pusher.h"

#include <algorithm>

namespace platform_host {

std::size_t chunk_samples(int sample_rate, int chunk_ms) {
  // 16000 Hz and 20 ms give 320 samples. 100 Hz and 5 ms would round down to 0; the minimum of 1
  // keeps push_audio()'s loop advancing.
  const std::size_t n = static_cast<std::size_t>(sample_rate) * static_cast<std::size_t>(chunk_ms) / 1000;
  return std::max<std::size_t>(n, 1);
}

std::int32_t push_audio(sorvik1::IRecognitionComponent& component,
                        const std::vector<InputFile>& files, std::size_t chunk, bool whole,
                        const InputFile** failed, const PushPacing* pacing) {
  std::size_t longest = 0;
  for (const InputFile& f : files) longest = std::max(longest, f.samples.size());
  // A chunk as long as the longest file makes the outer loop run once.
  if (whole) chunk = std::max<std::size_t>(longest, 1);
  std::vector<float> buffer;
  for (std::size_t at = 0; at < longest; at += chunk) {
    for (const InputFile& f : files) {
      if (at >= f.samples.size()) continue;
      const std::size_t n = std::min(chunk, f.samples.size() - at);
      buffer.assign(f.samples.begin() + static_cast<std::ptrdiff_t>(at),
                    f.samples.begin() + static_cast<std::ptrdiff_t>(at + n));
      if (pacing != nullptr && pacing->before) pacing->before(f.task, at + n);
      std::int32_t status = component.push_buffer(f.task, &buffer);
      if (status == 0 && pacing != nullptr && pacing->after) status = pacing->after(f.task);
      if (status != 0) {
        // Points into the caller's vector, so it is valid only as long as that is.
        if (failed != nullptr) *failed = &f;
        return status;
      }
    }
  }
  return 0;
}

}  // namespace platform_host
