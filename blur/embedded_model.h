// The segmentation network built into the library.
#pragma once

#include <cstddef>

namespace brinell {

struct ModelBytes {
  const char* data;
  size_t size;
};

// Joined from its pieces on first use (thread-safe); lives until the process ends.
ModelBytes embeddedModel();

}  // namespace brinell
