#pragma once
// A committed file of the source tree, read whole (empty when missing), for
// targets that load fixed model data beside the fuzzed input. The target's
// translation unit is compiled with SONARO_SOURCE_DIR.

#include <fstream>
#include <iterator>
#include <string>

namespace sonaro::fuzz {

inline std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace sonaro::fuzz
