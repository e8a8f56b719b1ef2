// Every declared numeric key of the acoustic model and the vocoders, walked
// with hostile values over the small test models and the bundled voice.

#include <string>

#include <gtest/gtest.h>

#include "kolvar/io/tests/declared_setting_walk.h"
#include "kolvar/model/hifi.h"
#include "kolvar/model/tacotron2.h"
#include "kolvar/model/tacotron2_config.h"
#include "kolvar/model/vocos.h"

namespace tts::model {
namespace {

// The small models come from the test data directory, the bundled voice from the source tree.
std::string fixture(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }
std::string bundled(const std::string& name) {
  return std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice/" + name;
}

// Gives the three loaders one signature for the table of models. The loaded model is dropped at
// once, since only the outcome of loading matters here.
void load_tacotron2(const io::ModelReader& reader, const std::string& dir) { Tacotron2::load(reader, dir); }
void load_hifi(const io::ModelReader& reader, const std::string& dir) { HIFI::load(reader, dir); }
void load_vocos(const io::ModelReader& reader, const std::string& dir) { Vocos::load(reader, dir); }

TEST(DeclaredSettingsWalk, EveryAcousticAndVocoderKeyIsRefusedByNameOrLoadsWithinBounds) {
  // Each entry joins a model directory, the settings its configuration class declares and the
  // loader to run, so a newly declared key needs no change here.
  const io::testing::WalkedModel models[] = {
      {fixture("taco_a"), Tacotron2Config::settings(), load_tacotron2},
      {fixture("hifi_small"), HIFIConfig::settings(), load_hifi},
      {fixture("vocos_small"), VocosConfig::settings(), load_vocos},
  };
  for (const auto& model : models) io::testing::walk_declared_settings(model);
}

// Repeats the walk on the models of the bundled voice. There is no Vocos entry, as the voice's
// vocoder is loaded as HIFI.
TEST(DeclaredSettingsWalk, TheBundledVoiceRefusesEveryKeyByNameOrLoadsWithinBounds) {
  const io::testing::WalkedModel models[] = {
      {bundled("acoustic"), Tacotron2Config::settings(), load_tacotron2},
      {bundled("vocoder"), HIFIConfig::settings(), load_hifi},
  };
  for (const auto& model : models) io::testing::walk_declared_settings(model);
}

}  // namespace
}  // namespace tts::model
