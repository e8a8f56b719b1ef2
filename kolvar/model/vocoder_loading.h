#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kolvar/io/component_config.h"
#include "kolvar/io/json_setting.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"
#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"

namespace tts::model::detail {

// Replaces `field` with the member `key` when present; null is a wrong type,
// not an absent key. Integers are checked (io::json_as).
template <typename T>
void read_member(const nlohmann::json& config, const char* key, T& field) {
  io::read_setting(config, key, field);
}

// The loading sequence both vocoders share: configuration of kind `kind`
// parsed into Config by parse(json) and validated, the widths it sets
// compared with the weights file (Vocoder::check_weight_shapes), the vocoder
// built from it, then its weights bound. Tensors no layer asks for are accepted.
template <typename Vocoder, typename Config, typename Parse>
std::shared_ptr<Vocoder> load_vocoder(const io::ModelReader& reader, const std::string& directory,
                                      std::string_view kind, Parse parse) {
  const io::JsonDocument document = io::read_component_config(reader, directory + "/config.json", kind);
  const nlohmann::json& json = *document;
  Config config;
  try {
    config = parse(json);
  } catch (const TTSException&) {
    throw;
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  if (const std::string problem = config.validate(); !problem.empty()) throw TTSException(problem);
  io::ParameterDict parameters = io::read_safetensors(reader, directory + "/model.safetensors");
  Vocoder::check_weight_shapes(config, parameters);
  auto vocoder = std::make_shared<Vocoder>(config);
  vocoder->load_weights(parameters);
  return vocoder;
}

}  // namespace tts::model::detail
