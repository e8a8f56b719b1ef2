/*
 * Picks the text processor for a model directory from the name in its processor_config.json. Only
 * NormalizeProcessor is loaded, from the same reader and directory; a missing name and every other
 * name end in a TTSException.
 */
#include "kolvar/nlp/text_processor_factory.h"

#include "kolvar/io/component_config.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/normalize_processor.h"

namespace tts::nlp {

namespace {
// Kinds a model directory may name whose processors are not part of this build.
constexpr const char* kNotBuilt[] = {"S2SProcessor", "HomographProcessor", "StressProcessor"};
}  // namespace

std::shared_ptr<BaseTextProcessor> create_text_processor(const io::ModelReader& reader, const std::string& directory) {
  const std::optional<std::string> name = io::read_config_name(reader.read(directory + "/processor_config.json"));
  if (!name) throw TTSException("Unknown processor");
  if (*name == "NormalizeProcessor") return NormalizeProcessor::load(reader, directory);
  // Kinds in this list get a message that names them, which tells a recognised but unavailable
  // processor apart from an unknown name.
  for (const char* kind : kNotBuilt) {
    if (*name == kind) throw TTSException("Text processor \"" + *name + "\" is not available in this build.");
  }
  throw TTSException("Unknown processor");
}

}  // namespace tts::nlp
