/*
 * Loads whole model files from below a root directory, checking the path as text before anything
 * is opened and turning each failure into a ModelFileError that names the relative path.
 */
#include "kolvar/io/directory_model_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tts::io {

bool is_contained_path(const std::string& relative_path) {
  if (!relative_path.empty() && relative_path.front() == '/') return false;
  size_t start = 0;
  while (start <= relative_path.size()) {
    size_t end = relative_path.find('/', start);
    if (end == std::string::npos) end = relative_path.size();
    // Whole components are compared, so "a/../b" is refused while "a..b" passes. Symbolic links
    // are not resolved.
    if (relative_path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::vector<char> DirectoryModelReader::read(const std::string& relative_path) const {
  if (!is_contained_path(relative_path)) throw ModelFileError(relative_path + " is outside the model directory");
  const std::string path = root_ + "/" + relative_path;
  // The owner closes the file on the throwing paths too.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    // errno is copied at once, since building the message may change it.
    const int cause = errno;
    if (cause == ENOENT) throw ModelFileError(relative_path + " does not exist");
    throw ModelFileError(relative_path + " cannot be opened: " + std::strerror(cause));
  }
  std::vector<char> bytes;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // A directory opens but cannot be read; a half-read file is no file.
  if (std::ferror(file.get())) {
    const int cause = errno;
    if (cause == EISDIR) throw ModelFileError(relative_path + " is a directory, not a file");
    throw ModelFileError(relative_path + " cannot be read: " + std::strerror(cause));
  }
  return bytes;
}

}  // namespace tts::io
