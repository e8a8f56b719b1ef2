/*
 * Adapts a StressLSTM to the BaseTextProcessor interface: load() builds the model, and process()
 * returns what the model's own process() gives for the text.
 */
#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/base_text_processor.h"
#include "kolvar/nlp_models/stress_lstm.h"

namespace tts::nlp {

// The chain's stress-marking step.
class StressProcessor : public BaseTextProcessor {
 public:
  static std::shared_ptr<BaseTextProcessor> load(const io::ModelReader& reader, const std::string& dir);
  explicit StressProcessor(std::shared_ptr<model::StressLSTM> model) : model_(std::move(model)) {}

  std::string process(const std::string& text) const override { return model_->process(text); }

 private:
  // Must not be null: process() dereferences it on every call.
  std::shared_ptr<model::StressLSTM> model_;
};

}  // namespace tts::nlp
