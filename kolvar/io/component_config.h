#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kolvar/io/json_document.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io {

// Runs `parse` and turns the JSON library's errors into TTSException with the
// library's text, so component loaders report one error type.
template <typename F>
auto rethrow_json_errors(F&& parse) -> decltype(parse()) {
  try {
    return std::forward<F>(parse)();
  } catch (const nlohmann::json::exception& e) {
    throw TTSException(e.what());
  }
}

// The JSON document of the model file `relative_path` held in `bytes`; one
// that does not parse is TTSException "<relative_path> is not valid JSON: "
// and where the parser stopped (or that it nests too deep).
JsonDocument parse_json_file(const std::vector<char>& bytes, const std::string& relative_path);

// Parses the configuration at `relative_path` and requires its "name" (empty
// when absent) to be exactly `kind`, else "Incompatible model name.". JSON
// errors come back as TTSException; the reader's own failure passes through.
JsonDocument read_component_config(const ModelReader& reader, const std::string& relative_path,
                                   std::string_view kind);

// The "name" of the configuration file `relative_path`, empty when it has none
// or is not an object; a null "name" counts as absent.
std::optional<std::string> read_config_name(const ModelReader& reader, const std::string& relative_path);

}  // namespace tts::io
