/*
 * Runs text through a list of processors, each one's output becoming the next one's input; add
 * refuses a null, so process calls them without checking.
 */
#include "kolvar/nlp/chain_processor.h"

#include <stdexcept>
#include <utility>

namespace tts::nlp {

void ChainProcessor::add(std::shared_ptr<BaseTextProcessor> processor) {
  if (!processor) throw std::invalid_argument("ChainProcessor::add: no processor");
  processors_.push_back(std::move(processor));
}

std::string ChainProcessor::process(const std::string& text) const {
  std::string result = text;
  for (const auto& processor : processors_) result = processor->process(result);
  return result;
}

}  // namespace tts::nlp
