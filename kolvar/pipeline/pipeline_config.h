#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tts::pipeline {

// The model directory's root "config.json" (name "standart"): the component
// directories, relative to the model directory.
struct PipelineConfig {
  std::string sentence_tokenizer;
  std::optional<std::string> normalizer;
  std::optional<std::string> transliterator;
  std::optional<std::string> stress;
  std::optional<std::string> homograph;
  std::optional<std::string> g2p;
  std::optional<std::vector<std::string>> text_processors;  // replaces the five above
  std::string acoustic;
  std::string vocoder;

  // TTSException: "Incompatible model name." or the JSON library's text. A
  // null optional key counts as absent.
  static PipelineConfig from_json(const nlohmann::json& json);
  // The processor directories in chain order; TTSException when both
  // "text_processors" and a legacy key are given.
  std::vector<std::string> processor_directories() const;
};

}  // namespace tts::pipeline
