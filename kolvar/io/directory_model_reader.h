#pragma once

#include <string>
#include <vector>

#include "kolvar/io/model_reader.h"

namespace tts::io {

// Reads model files from a directory. Stateless after construction; any
// thread may read.
class DirectoryModelReader : public ModelReader {
 public:
  explicit DirectoryModelReader(std::string root) : root_(std::move(root)) {}

  // The bytes of root + "/" + relative_path. A path that is absolute or has a
  // ".." component is refused: configurations name these paths and must not
  // reach outside the model. Failures are ModelFileError: relative_path +
  // " does not exist", " is a directory, not a file", " is outside the model
  // directory", or that it cannot be opened or read and why.
  std::vector<char> read(const std::string& relative_path) const override;

 private:
  std::string root_;
};

// True when the relative path stays inside the directory it is joined to.
bool is_contained_path(const std::string& relative_path);

}  // namespace tts::io
