/*
 * Reads the name from a directory's configuration and passes the same reader and directory to the
 * matching loader. An empty optional equals neither string, so it also ends in the exception.
 */
#include "kolvar/model/vocoder_factory.h"

#include "kolvar/io/component_config.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/hifi.h"
#include "kolvar/model/vocos.h"

namespace tts::model {

std::shared_ptr<AbstractVocoder> create_vocoder(const io::ModelReader& reader, const std::string& directory) {
  const std::optional<std::string> name = io::read_config_name(reader, directory + "/config.json");
  if (name == "vocoder2") return Vocos::load(reader, directory);
  if (name == "vocoder") return HIFI::load(reader, directory);
  throw TTSException("Unsupported vocoder");
}

}  // namespace tts::model
