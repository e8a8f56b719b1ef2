/*
 * Runs many frames of two alternating sizes through one blur handle and checks each result byte
 * for byte against a reference. run_blur_soak validates the config, makes the handle and lends it
 * to a Soak, which builds one fixed input frame per size. make_references must come first, because
 * run_checked compares against what it stored. Both go through process, which requests a buffer,
 * fills it and runs the blur. Wrong results in the checked run go to the shared report, while a
 * bad config or a failed reference frame throws.
 */
#include "tools/soak/blur_soak.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "blur/blur_api.h"
#include "tools/soak/soak_blocks.h"

namespace soak {

namespace {

// Three bytes a pixel with no padding between rows. The sides are widened before the product, and
// 320x240 gives 230400 bytes.
struct FrameSize {
  int width, height;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3; }
};

// A frame with some structure: gradients and a bright disc in the middle,
// the same for every frame of a size.
std::vector<std::uint8_t> test_frame(FrameSize s) {
  std::vector<std::uint8_t> f(s.bytes());
  // The radius is a third of the height: a 320x240 frame has its disc at (160, 120) with radius
  // 80.
  const long cx = s.width / 2, cy = s.height / 2, r = s.height / 3;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      std::uint8_t* p = f.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 3;
      const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
      // Multiplying before dividing keeps the gradient in integers and below 255: at width 320 the
      // last column gives 319 * 255 / 320 = 254.
      p[0] = static_cast<std::uint8_t>(disc ? 200 : (x * 255) / s.width);
      p[1] = static_cast<std::uint8_t>(disc ? 170 : (y * 255) / s.height);
      p[2] = static_cast<std::uint8_t>(disc ? 150 : ((x ^ y) & 0x3f));
    }
  }
  return f;
}

// Borrows the handle and the report, which must both outlive it; run_blur_soak closes the handle.
class Soak {
 public:
  Soak(const BlurSoakConfig& c, void* handle, SoakReport& report)
      : sizes_{FrameSize{c.width_a, c.height_a}, FrameSize{c.width_b, c.height_b}},
        handle_(handle), report_(report) {
    for (const FrameSize& s : sizes_) frames_.push_back(test_frame(s));
  }

  void make_references() {
    for (std::size_t k = 0; k < 2; ++k) {
      std::string problem;
      const std::uint8_t* out = process(k, problem);
      // Without a reference there is nothing to compare later frames with, so this throws instead
      // of recording a failure.
      if (out == nullptr) throw std::runtime_error("the first frame of its size failed: " + problem);
      references_.emplace_back(out, out + sizes_[k].bytes());
    }
  }

  void run_checked(std::size_t i) {
    const std::size_t k = i % 2;
    std::string problem;
    // True for frames 6, 13, 20 and so on. As 7 is odd, these fall on the two sizes in turn.
    if (i % 7 == 6) {
      // The chain stops at the first wrong answer. Its last link expects blur_process to give
      // nothing, because the refused request must leave no frame pending.
      if (blur_get_buffer(nullptr, sizes_[k].width, sizes_[k].height) != nullptr) problem = "a buffer without a handle";
      else if (blur_get_buffer(handle_, 0, sizes_[k].height) != nullptr) problem = "a buffer of width 0";
      else if (blur_process(handle_) != nullptr) problem = "a result after the refused buffer";
    }
    if (problem.empty()) {
      // On a seventh frame this also shows that the handle still works after the refusals. It is
      // skipped if one of them went wrong, so that the first problem is the one reported.
      const std::uint8_t* out = process(k, problem);
      if (out != nullptr) {
        if (std::memcmp(out, references_[k].data(), references_[k].size()) != 0) problem = "the result differs from the first frame's";
        else report_.count_checked();
      }
    }
    if (!problem.empty()) report_.fail("frame " + std::to_string(i) + ": " + problem);
  }

 private:
  // Returns null exactly when it has set problem. The unit is counted before anything can fail,
  // and the two reference frames count as well.
  const std::uint8_t* process(std::size_t k, std::string& problem) {
    report_.count_unit();
    const FrameSize s = sizes_[k];
    std::uint8_t* in = blur_get_buffer(handle_, s.width, s.height);
    if (in == nullptr) {
      problem = "no buffer for " + std::to_string(s.width) + "x" + std::to_string(s.height);
      return nullptr;
    }
    std::memcpy(in, frames_[k].data(), s.bytes());
    const std::uint8_t* out = blur_process(handle_);
    if (out == nullptr) problem = "blur_process failed";
    return out;
  }

  FrameSize sizes_[2];
  void* handle_;
  SoakReport& report_;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::vector<std::vector<std::uint8_t>> references_;
};

}  // namespace

// Returns the first problem found, or an empty string. The zero test on checkpoint_every must stay
// ahead of the remainder taken by it below.
std::string BlurSoakConfig::validate() const {
  for (int side : {width_a, height_a, width_b, height_b}) {
    if (side < 1 || side > 4096) return "frame side " + std::to_string(side) + " is not within 1..4096";
  }
  // Equal sizes would leave the buffers unchanged from frame to frame, and the change is what the
  // soak exercises.
  if (width_a == width_b && height_a == height_b) return "the two frame sizes are the same";
  if (checkpoint_every == 0) return "checkpoint_every is 0";
  if (warm_up == 0 || warm_up % checkpoint_every != 0) {
    return "warm_up " + std::to_string(warm_up) + " is not a positive multiple of checkpoint_every";
  }
  if (!leaves_checkpoint(frames, warm_up, checkpoint_every)) {
    return "frames " + std::to_string(frames) + " leave no checkpoint after the warm-up of " +
           std::to_string(warm_up);
  }
  return {};
}

void run_blur_soak(const BlurSoakConfig& config, SoakReport& report, std::ostream& log) {
  if (const std::string problem = config.validate(); !problem.empty()) {
    throw std::invalid_argument("blur soak: " + problem);
  }
  void* handle = blur_init();
  if (handle == nullptr) throw std::runtime_error("blur_init made no handle");
  try {
    Soak soak(config, handle, report);
    soak.make_references();
    log << "blur: references made\n" << std::flush;
    run_in_blocks(config.frames, config.checkpoint_every, 1, [&](std::size_t i) { soak.run_checked(i); },
                  report.add_series("blur, two frame sizes in turn"), log);
  } catch (...) {
    // The Soak has already been destroyed by the time the handle is closed, here as on the normal
    // path, because it lives inside the try block.
    blur_fini(handle);
    throw;
  }
  blur_fini(handle);
}

}  // namespace soak
