#include "kolvar/io/component_config.h"

#include "kolvar/io/json_optional.h"

namespace tts::io {

JsonDocument read_component_config(const ModelReader& reader, const std::string& relative_path,
                                   std::string_view kind) {
  const std::vector<char> bytes = reader.read(relative_path);
  return rethrow_json_errors([&] {
    JsonDocument config = parse_json(bytes);
    if (config->value("name", std::string()) != kind) throw TTSException("Incompatible model name.");
    return config;
  });
}

std::optional<std::string> read_config_name(const std::vector<char>& bytes) {
  return rethrow_json_errors([&] {
    return get_optional<std::string>(*parse_json(bytes), "name");
  });
}

}  // namespace tts::io
