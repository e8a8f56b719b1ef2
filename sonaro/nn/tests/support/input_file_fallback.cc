// A minimal plain-file reader for this module's tests and benchmarks, linked
// only while the engine's own reader is not part of the build.

#include <string>
#include <vector>

#include "sonaro/core/input_file.h"

namespace sonaro {

if_t::if_t(const std::string& path) : stream(path, std::ios::binary) {}

if_t::~if_t() = default;

bool if_t::is_open() const { return stream.is_open(); }

bool if_t::eof() const {
  auto& s = const_cast<std::ifstream&>(stream);  // peek() is not const
  return !s.good() || s.peek() == std::char_traits<char>::eof();
}

int if_t::get() {
  const int c = stream.get();
  return c == std::char_traits<char>::eof() ? -1 : c;
}

int if_t::getline(std::string& line, char delimiter) {
  line.clear();
  for (int c = get(); c != -1 && c != static_cast<unsigned char>(delimiter); c = get()) line.push_back(static_cast<char>(c));
  return static_cast<int>(line.size());
}

std::string if_t::read_line(char delimiter) {
  std::string line;
  getline(line, delimiter);
  return line;
}

int64_t if_t::read(char* buffer, int64_t count) {
  stream.read(buffer, count);
  return stream.gcount();
}

int64_t if_t::tell() { return stream.tellg(); }

}  // namespace sonaro
