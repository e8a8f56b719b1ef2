#pragma once

#include <string>
#include <vector>

namespace tts::io {

// Source of a synthesis model's files, addressed by paths relative to the
// model. Created once per pipeline and handed by reference to every loader.
class ModelReader {
 public:
  virtual ~ModelReader() = default;
  // Every byte of the file; throws std::runtime_error when it cannot be read.
  virtual std::vector<char> read(const std::string& relative_path) const = 0;
};

}  // namespace tts::io
