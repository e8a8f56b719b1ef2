#pragma once
// Small file helpers shared by the LM tests (they run in a scratch directory).
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sonaro/core/input_file.h"

namespace sonaro::lm_test {

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline iof_t open_reader(const std::string& path) { return std::make_shared<if_t>(path); }

// Writes `bytes` to a scratch file and opens a reader on it.
inline iof_t reader_over(const std::string& bytes, const std::string& name = "scratch.bin") {
  write_bytes(name, bytes);
  return open_reader(name);
}

}  // namespace sonaro::lm_test
