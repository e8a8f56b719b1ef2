#include "kolvar/io/component_config.h"

#include "kolvar/io/json_optional.h"

namespace tts::io {

nlohmann::json parse_json_file(const std::vector<char>& bytes, const std::string& relative_path) {
  try {
    return nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The library's text after its own tag: where and what it found.
    const std::string what = e.what();
    const std::size_t tag_end = what.find("] ");
    throw TTSException(relative_path + " is not valid JSON: " +
                       (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
  }
}

nlohmann::json read_component_config(const ModelReader& reader, const std::string& relative_path,
                                     std::string_view kind) {
  nlohmann::json config = parse_json_file(reader.read(relative_path), relative_path);
  return rethrow_json_errors([&] {
    if (config.value("name", std::string()) != kind) throw TTSException("Incompatible model name.");
    return config;
  });
}

std::optional<std::string> read_config_name(const ModelReader& reader, const std::string& relative_path) {
  const nlohmann::json config = parse_json_file(reader.read(relative_path), relative_path);
  return rethrow_json_errors([&] { return get_optional<std::string>(config, "name"); });
}

}  // namespace tts::io
