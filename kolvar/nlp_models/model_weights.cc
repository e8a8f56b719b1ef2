/*
 * Fixes the weights' file name in one place for the models that load from a directory.
 */
#include "kolvar/nlp_models/model_weights.h"

#include "kolvar/io/safetensors.h"

namespace tts::model {

io::ParameterDict read_model_weights(const io::ModelReader& reader, const std::string& dir) {
  return io::read_safetensors(reader, dir + "/model.safetensors");
}

}  // namespace tts::model
