#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/base_text_processor.h"

namespace tts::nlp {

// The processor of `directory`, by the "name" of its "processor_config.json"
// (compared exactly). TTSException "Unknown processor" for no name or a name
// of no processor kind; a kind this build does not contain yet is refused
// with a message naming it. The reader's failure and the loader's pass through.
std::shared_ptr<BaseTextProcessor> create_text_processor(const io::ModelReader& reader, const std::string& directory);

}  // namespace tts::nlp
