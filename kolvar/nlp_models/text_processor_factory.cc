/*
 * Turns a model directory into a text processor: the name read from its config is looked up in a
 * fixed table, and the matching row's loader gets the same reader and directory. Supporting
 * another kind takes one more row; the lookup itself stays as it is.
 */
#include "kolvar/nlp_models/text_processor_factory.h"

#include "kolvar/io/component_config.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/normalize_processor.h"
#include "kolvar/nlp_models/homograph_processor.h"
#include "kolvar/nlp_models/s2s_processor.h"
#include "kolvar/nlp_models/stress_processor.h"

namespace tts::nlp {

namespace {

using ProcessorLoader = std::shared_ptr<BaseTextProcessor> (*)(const io::ModelReader&, const std::string&);

// Function pointers do not convert between return types, so this wrapper supplies the exact
// ProcessorLoader signature and lets the returned pointer convert.
std::shared_ptr<BaseTextProcessor> load_normalizer(const io::ModelReader& reader, const std::string& directory) {
  return NormalizeProcessor::load(reader, directory);
}

struct ProcessorKind {
  const char* name;
  ProcessorLoader load;  // null: a kind this build does not contain
};

// Searched in order; the first exact match loads.
constexpr ProcessorKind kProcessorKinds[] = {
    {"NormalizeProcessor", &load_normalizer},
    {"S2SProcessor", &S2SProcessor::load},
    {"HomographProcessor", &HomographProcessor::load},
    {"StressProcessor", &StressProcessor::load},
};

}  // namespace

std::shared_ptr<BaseTextProcessor> create_text_processor(const io::ModelReader& reader, const std::string& directory) {
  const std::optional<std::string> name = io::read_config_name(reader, directory + "/processor_config.json");
  if (!name) throw TTSException("Unknown processor");
  for (const ProcessorKind& kind : kProcessorKinds) {
    // Compares contents, not pointers, since the left side is a std::string.
    if (*name != kind.name) continue;
    if (!kind.load) throw TTSException("Text processor \"" + *name + "\" is not available in this build.");
    return kind.load(reader, directory);
  }
  throw TTSException("Unknown processor");
}

}  // namespace tts::nlp
