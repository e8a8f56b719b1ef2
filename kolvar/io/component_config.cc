/*
 * Turns the bytes a ModelReader delivers into parsed configurations, with JSON errors rewritten as
 * TTSException and the reader's own errors left alone.
 */
#include "kolvar/io/component_config.h"

#include <utility>

#include "kolvar/io/json_optional.h"

namespace tts::io {

JsonDocument parse_json_file(const std::vector<char>& bytes, const std::string& relative_path) {
  try {
    return parse_json(bytes);
  } catch (const nlohmann::json::exception& e) {
    // The library's text after its own tag: where and what it found.
    const std::string what = e.what();
    // The library's messages start with a tag such as "[json.exception.parse_error.101] ";
    // skipping 2 characters past the match drops the bracket and the space.
    const std::size_t tag_end = what.find("] ");
    throw TTSException(relative_path + " is not valid JSON: " +
                       (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
  }
}

JsonDocument read_component_config(const ModelReader& reader, const std::string& relative_path,
                                   std::string_view kind) {
  JsonDocument config = parse_json_file(reader.read(relative_path), relative_path);
  return rethrow_json_errors([&] {
    if (config->value("name", std::string()) != kind) throw TTSException("Incompatible model name.");
    // The lambda captures config by reference, so it is not moved implicitly, and JsonDocument
    // cannot be copied.
    return std::move(config);
  });
}

std::optional<std::string> read_config_name(const ModelReader& reader, const std::string& relative_path) {
  const JsonDocument config = parse_json_file(reader.read(relative_path), relative_path);
  return rethrow_json_errors([&] { return get_optional<std::string>(*config, "name"); });
}

}  // namespace tts::io
