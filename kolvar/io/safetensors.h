#pragma once

#include <cstddef>

#include "kolvar/io/parameter_dict.h"

namespace tts::io {

// Reads a safetensors file held in memory: an 8-byte little-endian header
// length, a JSON header, then the data region. Only 32-bit float tensors are
// kept. Every length and offset is checked against `length` before any byte
// is read, so the bytes may come from anywhere; no alignment is assumed.
// Throws TTSException "Invalid model header." (or "... Unsupported dtype.").
ParameterDict load_safetensors(const char* bytes, size_t length);

}  // namespace tts::io
