#pragma once
// The blur library's soak: one handle made once through the C functions
// and many frames through it, alternating two frame sizes so that its
// buffers change size at every frame. Every frame's result must equal the
// first result of a frame of that size; every seventh frame is preceded by
// requests for a buffer that must be refused (no handle, an empty size),
// after which the handle has no frame to process.

#include <cstddef>
#include <ostream>
#include <string>

#include "tools/soak/soak_report.h"

namespace soak {

struct BlurSoakConfig {
  int width_a = 320, height_a = 240;  // the two frame sizes, each side 1..4096
  int width_b = 640, height_b = 360;
  std::size_t frames = 100000;
  std::size_t checkpoint_every = 10000;
  std::size_t warm_up = 10000;

  std::string validate() const;
};

// As run_recognition_soak, a unit being a frame.
void run_blur_soak(const BlurSoakConfig& config, SoakReport& report, std::ostream& log);

}  // namespace soak
