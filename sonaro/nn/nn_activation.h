#pragma once
// Activation ids shared by every layer that carries one, and their names.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum nn_activation_id : char {
  ACT_NONE = 0,
  ACT_SIGMOID = 1,
  ACT_LOG_SOFTMAX = 2,
  ACT_SOFTMAX = 3,
  ACT_TANH = 4,
  ACT_RELU = 5,
  ACT_SILU = 6,
  ACT_GLU = 7,
  ACT_SIGMOID5 = 8,  // accepted by name; no layer applies it
};

// The id of an activation name, compared whole after upper-casing; unknown
// names give ACT_NONE.
char parse_activation(const std::string& name);

// "NONE", "SIGMOID", "SOFTMAX_LOG", ... for ids 0..8; empty for any other id.
std::string activation_code_name(int id);

// Writes "Error ACT=<id>" and a line end to standard error: the report of an
// id a layer does not apply.
void report_unapplied_activation(int id);

SONARO_PROFILE_END
}  // namespace sonaro
