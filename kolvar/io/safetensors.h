#pragma once

#include <cstddef>

#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"

namespace tts::io {

// Reads a safetensors file held in memory: an 8-byte little-endian header
// length, a JSON header, then the data region. Only 32-bit float tensors are
// kept. Every length and offset is checked against `length` before any byte
// is read, so the bytes may come from anywhere; no alignment is assumed.
// Throws TTSException "Invalid model header." (or "... Unsupported dtype.",
// or, for bytes that end before the header or the data it describes,
// "Invalid model header: the file ends before the data its header describes.").
ParameterDict load_safetensors(const char* bytes, size_t length);

// The tensors of the model file `relative_path`; a refusal names the file:
// "<relative_path>: " and load_safetensors' reason.
ParameterDict read_safetensors(const ModelReader& reader, const std::string& relative_path);

}  // namespace tts::io
