#pragma once

#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"

namespace tts::model {

// The tensors of dir + "/model.safetensors"; the reader's and the parser's
// failures pass through.
io::ParameterDict read_model_weights(const io::ModelReader& reader, const std::string& dir);

}  // namespace tts::model
