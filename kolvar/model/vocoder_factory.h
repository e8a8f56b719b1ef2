#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/model/abstract_vocoder.h"

namespace tts::model {

// The vocoder that directory + "/config.json" names: "vocoder" for HiFi-GAN,
// "vocoder2" for Vocos; anything else is TTSException "Unsupported vocoder".
std::shared_ptr<AbstractVocoder> create_vocoder(const io::ModelReader& reader, const std::string& directory);

}  // namespace tts::model
