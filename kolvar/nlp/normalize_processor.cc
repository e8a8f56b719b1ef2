/*
 * Puts a Normalizer behind the processor interface, running both its loading and its normalising
 * inside call_unsafe_library; process relies on the constructor having refused a null normalizer.
 */
#include "kolvar/nlp/normalize_processor.h"

#include <stdexcept>
#include <utility>

#include "kolvar/io/unsafe_library_call.h"
#include "kolvar/normalizer/normalizer.h"

namespace tts::nlp {

NormalizeProcessor::NormalizeProcessor(std::shared_ptr<normalizer::Normalizer> normalizer)
    : normalizer_(std::move(normalizer)) {
  if (!normalizer_) throw std::invalid_argument("NormalizeProcessor: no normalizer");
}

std::shared_ptr<NormalizeProcessor> NormalizeProcessor::load(const io::ModelReader& reader,
                                                             const std::string& directory) {
  // Loaded through a local pointer before the processor exists, so a load that throws leaves no
  // half-ready processor behind.
  auto normalizer = std::make_shared<normalizer::Normalizer>();
  io::call_unsafe_library("OpenFst", [&] { normalizer->load(reader, directory); });
  return std::make_shared<NormalizeProcessor>(std::move(normalizer));
}

std::string NormalizeProcessor::process(const std::string& text) const {
  return io::call_unsafe_library("OpenFst", [&] { return normalizer_->normalize(text); });
}

}  // namespace tts::nlp
