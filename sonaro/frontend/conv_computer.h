#pragma once
// Precision conversion of feature rows ("conv") between 32-bit floats and
// half-precision values stored in 16 bits. The half conversions themselves
// belong to the network runtime and are passed in as callables
// (float -> 16-bit pattern, 16-bit pattern -> float).

#include <cstddef>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class conv_mode_t : int {
  to16 = 1,     // "16": float rows become 16-bit rows
  to32 = 2,     // "32": 16-bit rows become float rows
  round16 = 3,  // "16/32": float rows rounded through half precision
};

// "16", "32" or "16/32"; anything else (the empty text too) throws
// incorrect_use_exception "conv_proc_t:: init(...) - unknown param mode = '<text>'".
conv_mode_t parse_conv_mode(const std::string& text);
// "float16", "float32", "float16/32".
const char* conv_mode_name(conv_mode_t mode);

// Each helper resizes `out` to the row structure of `in`, reusing its storage.
template <class ToHalf>
void conv_rows_to_half(const std::vector<std::vector<float>>& in, std::vector<std::vector<short>>& out,
                       ToHalf&& to_half) {
  out.resize(in.size());
  for (std::size_t r = 0; r < in.size(); ++r) {
    out[r].resize(in[r].size());
    for (std::size_t i = 0; i < in[r].size(); ++i) out[r][i] = static_cast<short>(to_half(in[r][i]));
  }
}

template <class ToFloat>
void conv_rows_to_float(const std::vector<std::vector<short>>& in, std::vector<std::vector<float>>& out,
                        ToFloat&& to_float) {
  out.resize(in.size());
  for (std::size_t r = 0; r < in.size(); ++r) {
    out[r].resize(in[r].size());
    for (std::size_t i = 0; i < in[r].size(); ++i) out[r][i] = to_float(in[r][i]);
  }
}

template <class ToHalf, class ToFloat>
void conv_rows_round_to_half(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                             ToHalf&& to_half, ToFloat&& to_float) {
  out.resize(in.size());
  for (std::size_t r = 0; r < in.size(); ++r) {
    out[r].resize(in[r].size());
    for (std::size_t i = 0; i < in[r].size(); ++i) out[r][i] = to_float(static_cast<short>(to_half(in[r][i])));
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
