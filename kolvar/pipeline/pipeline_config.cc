/*
 * Turns the root config into component directories and then into the ordered list of text
 * processors. Parsing accepts the five single keys beside the list; that conflict surfaces only
 * once processor_directories is called.
 */
#include "kolvar/pipeline/pipeline_config.h"

#include <nlohmann/json.hpp>

#include "kolvar/io/component_config.h"
#include "kolvar/io/json_optional.h"
#include "kolvar/io/tts_exception.h"

namespace tts::pipeline {

PipelineConfig PipelineConfig::from_json(const nlohmann::json& json) {
  return io::rethrow_json_errors([&] {
    // Checked before the required keys, so a config of another kind is reported by name; a missing
    // name reads as empty and fails too.
    if (json.value("name", std::string()) != "standart") throw TTSException("Incompatible model name.");
    PipelineConfig c;
    c.sentence_tokenizer = json.at("sentence_tokenizer").get<std::string>();
    c.normalizer = io::get_optional<std::string>(json, "normalizer");
    c.transliterator = io::get_optional<std::string>(json, "transliterator");
    c.stress = io::get_optional<std::string>(json, "stress");
    c.homograph = io::get_optional<std::string>(json, "homograph");
    c.g2p = io::get_optional<std::string>(json, "g2p");
    c.text_processors = io::get_optional<std::vector<std::string>>(json, "text_processors");
    c.acoustic = json.at("acoustic").get<std::string>();
    c.vocoder = json.at("vocoder").get<std::string>();
    return c;
  });
}

std::vector<std::string> PipelineConfig::processor_directories() const {
  std::vector<std::string> legacy;
  // Homographs are resolved before stress marks are added, whatever the file's order.
  for (const auto* dir : {&normalizer, &transliterator, &homograph, &stress, &g2p}) {
    if (*dir) legacy.push_back(**dir);
  }
  if (!text_processors) return legacy;
  // An empty list still counts as given: [] alone yields no processors, but [] beside a normalizer
  // throws.
  if (!legacy.empty()) throw TTSException("legacy text processors and text processors are both specified");
  return *text_processors;
}

}  // namespace tts::pipeline
