/*
 * Maps activation names to the shared ids and back, through a chain of comparisons one way and a
 * table indexed by id the other.
 */
#include "sonaro/nn/nn_activation.h"

#include <iostream>
#include <locale>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

char parse_activation(const std::string& name) {
  std::string upper = name;
  // The classic locale keeps the result independent of the process's global locale.
  for (char& c : upper) c = std::toupper(c, std::locale::classic());
  if (upper == "SOFTMAX_LOG" || upper == "LOG_SOFTMAX" || upper == "LOGSOFTMAX") return ACT_LOG_SOFTMAX;
  if (upper == "SOFTMAX") return ACT_SOFTMAX;
  if (upper == "SIGMOID") return ACT_SIGMOID;
  if (upper == "SIGMOID5") return ACT_SIGMOID5;
  if (upper == "TANH") return ACT_TANH;
  if (upper == "RELU") return ACT_RELU;
  if (upper == "SILU") return ACT_SILU;
  if (upper == "GLU") return ACT_GLU;
  return ACT_NONE;
}

std::string activation_code_name(int id) {
  // Positions follow the enum's values; LOGSOFTMAX parses to 2, which is named SOFTMAX_LOG here.
  static const char* const names[] = {"NONE", "SIGMOID", "SOFTMAX_LOG", "SOFTMAX", "TANH",
                                      "RELU", "SILU",    "GLU",         "SIGMOID5"};
  return id >= 0 && id <= 8 ? names[id] : "";
}

void report_unapplied_activation(int id) { std::cerr << "Error ACT=" << id << std::endl; }

SONARO_PROFILE_END
}  // namespace sonaro
