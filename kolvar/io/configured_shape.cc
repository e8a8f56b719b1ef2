/*
 * Compares the shape a weights file holds with the one the configuration asks for, and words the
 * refusal so that it names the settings at fault. The check collects the unbacked settings first
 * and builds the message only when something differs.
 */
#include "kolvar/io/configured_shape.h"

#include <algorithm>

#include "kolvar/io/tts_exception.h"

namespace tts::io {

namespace {

std::string bracketed(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(shape[i]);
  return text + "]";
}

// The settings of the keyed dimensions the file does not back; all of them
// when the ranks differ.
std::vector<std::string> unbacked_settings(const std::vector<ConfiguredDim>& dims, const std::vector<int64_t>& shape) {
  std::vector<std::string> settings;
  for (size_t i = 0; i < dims.size(); ++i) {
    // The rank comparison comes first so that shape[i] is read only when both lists are equally
    // long.
    if (dims[i].key.empty() || (shape.size() == dims.size() && shape[i] == dims[i].size)) continue;
    const std::string s = "\"" + dims[i].key + "\" " + std::to_string(dims[i].size);
    // One setting may size several dimensions; a square tensor with the same key twice names it
    // once.
    if (std::find(settings.begin(), settings.end(), s) == settings.end()) settings.push_back(s);
  }
  return settings;
}

}  // namespace

void check_configured_shape(const ParameterDict& parameters, const std::string& name,
                            const std::vector<ConfiguredDim>& dims) {
  const std::vector<int64_t>* shape = parameters.shape_of(name);
  if (shape == nullptr) throw TTSException("Parameter not found.");
  const std::vector<std::string> settings = unbacked_settings(dims, *shape);
  // The rank is tested again because dimensions without keys yield no settings even when the ranks
  // differ; the message then blames "the model".
  if (settings.empty() && shape->size() == dims.size()) return;
  std::vector<int64_t> expected;
  for (const ConfiguredDim& d : dims) expected.push_back(d.size);
  std::string who = settings.empty() ? "the model" : "";
  for (size_t i = 0; i < settings.size(); ++i) who += (i == 0 ? "" : ", ") + settings[i];
  const char* verb = settings.size() > 1 ? " make " : settings.empty() ? " needs " : " makes ";
  throw TTSException("Tensor shape mismatch in \"" + name + "\": the weights file holds " + bracketed(*shape) + ", " +
                     who + verb + bracketed(expected) + ".");
}

}  // namespace tts::io
