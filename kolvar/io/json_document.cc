#include "kolvar/io/json_document.h"

#include <string>

namespace tts::io {

JsonDocument parse_json(const std::vector<char>& bytes) {
  // The whole document is kept: the callback only watches the depth.
  const auto depth_guard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth >= kMaxJsonDepth) {  // the outermost value is at depth 0
      throw nlohmann::json::other_error::create(
          600, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    }
    return true;
  };
  return JsonDocument(nlohmann::json::parse(bytes.begin(), bytes.end(), depth_guard));
}

}  // namespace tts::io
