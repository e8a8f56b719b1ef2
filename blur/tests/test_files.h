// Reading the committed fixtures of the blur tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinell::testing {

// Loads a fixture's raw bytes, untranslated, from a path built under the test data directory, and
// throws when the file cannot be opened, so a missing fixture never passes for an empty one.
inline std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string OpModelPath(const std::string& name, const char* ext) {
  return std::string(SONARO_TEST_DATA_DIR) + "/ops/" + name + ext;
}

}  // namespace brinell::testing
