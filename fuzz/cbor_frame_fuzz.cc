// Frame bodies from the platform's pipes, decoded as the add-in host's
// channel decodes them, and encoded back as its replies are.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaly/message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json message;
  std::string error;
  if (!tessaly::DecodeCborMessage(data, size, message, error)) {
    if (!message.is_null()) {
      std::fprintf(stderr, "cbor_frame: a refused frame left a message behind\n");
      std::abort();
    }
    return 0;
  }
  // Every text accepted is UTF-8, so the strict printer takes it.
  try {
    (void)message.dump();
  } catch (const nlohmann::json::type_error& e) {
    std::fprintf(stderr, "cbor_frame: an accepted text is not UTF-8: %s\n", e.what());
    std::abort();
  }
  // What was accepted is within the depth limit, so it encodes again.
  std::vector<std::uint8_t> body;
  if (!tessaly::EncodeCborMessage(message, body, error)) {
    std::fprintf(stderr, "cbor_frame: an accepted message does not encode: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
