#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/nlp/base_text_processor.h"

namespace tts::nlp {

// Applies its processors in the order they were added; a processor's failure
// ends the chain and passes through unchanged.
class ChainProcessor : public BaseTextProcessor {
 public:
  // The chain shares ownership; filled while the pipeline is built, then only read.
  void add(std::shared_ptr<BaseTextProcessor> processor);
  // The text itself when the chain is empty.
  std::string process(const std::string& text) const override;

 private:
  std::vector<std::shared_ptr<BaseTextProcessor>> processors_;
};

}  // namespace tts::nlp
