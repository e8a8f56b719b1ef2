#include "kolvar/nlp_models/model_weights.h"

#include "kolvar/io/safetensors.h"

namespace tts::model {

io::ParameterDict read_model_weights(const io::ModelReader& reader, const std::string& dir) {
  const std::vector<char> bytes = reader.read(dir + "/model.safetensors");
  return io::load_safetensors(bytes.data(), bytes.size());
}

}  // namespace tts::model
