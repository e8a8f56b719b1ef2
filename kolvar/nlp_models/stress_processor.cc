/*
 * Loads a StressLSTM from a model directory and wraps it in a StressProcessor.
 */
#include "kolvar/nlp_models/stress_processor.h"

namespace tts::nlp {

std::shared_ptr<BaseTextProcessor> StressProcessor::load(const io::ModelReader& reader, const std::string& dir) {
  return std::make_shared<StressProcessor>(model::StressLSTM::load(reader, dir));
}

}  // namespace tts::nlp
