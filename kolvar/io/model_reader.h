#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tts::io {

// A model file that cannot be had: missing, outside the model, unreadable.
// The message begins with the file's relative path.
class ModelFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Source of a synthesis model's files, addressed by paths relative to the
// model. Created once per pipeline and handed by reference to every loader.
class ModelReader {
 public:
  virtual ~ModelReader() = default;
  // Every byte of the file; throws ModelFileError when it cannot be read.
  virtual std::vector<char> read(const std::string& relative_path) const = 0;
};

}  // namespace tts::io
