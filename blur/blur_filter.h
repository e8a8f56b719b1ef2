// The handle behind the C interface: owns the frame buffers and the engine.
#pragma once

#include <cstdint>

namespace brinell {

class BlurFilter {
 public:
  virtual ~BlurFilter() = default;
  // The input buffer for a width x height frame (width * height * 3 bytes);
  // the same buffer, contents kept, while the size stays. Null for a size
  // that is not positive or too large, which also drops the buffer held.
  virtual uint8_t* getBuffer(int width, int height) = 0;
  // Processes the frame in the input buffer; the result stays valid until
  // the next call. Null when no buffer was requested or this frame failed.
  virtual uint8_t* process() = 0;
};

}  // namespace brinell
