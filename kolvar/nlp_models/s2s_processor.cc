/*
 * Loads a phonemizer and wraps it as a text processor, whose process() forwards to convert().
 */
#include "kolvar/nlp_models/s2s_processor.h"

namespace tts::nlp {

std::shared_ptr<BaseTextProcessor> S2SProcessor::load(const io::ModelReader& reader, const std::string& dir) {
  return std::make_shared<S2SProcessor>(model::Phonemizer::load(reader, dir));
}

}  // namespace tts::nlp
