// Plain-file reader used by the tests until the core's own implementation is
// linked (see ../../CMakeLists.txt); compiled only while the core lacks it.
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"

namespace sonaro {

if_t::if_t(const std::string& path) { stream.open(path, std::ios::binary); }
if_t::~if_t() = default;
bool if_t::is_open() const { return stream.is_open(); }
// Also true after a failed open; when the file ends in a newline, it turns true only on the read
// after the last line.
bool if_t::eof() const { return !stream.good(); }
int if_t::get() {
  const int c = stream.get();
  // A 0xFF byte comes back as 255, so it stays distinct from the -1 for no more input.
  return c == std::char_traits<char>::eof() ? -1 : c;
}
// The delimiter is dropped and not counted, so 0 means an empty line as well as exhausted input.
int if_t::getline(std::string& line, char delimiter) {
  line.clear();
  if (stream.good()) std::getline(stream, line, delimiter);
  return static_cast<int>(line.size());
}
std::string if_t::read_line(char delimiter) {
  std::string line;
  getline(line, delimiter);
  return line;
}
int64_t if_t::read(char* buffer, int64_t count) {
  if (!stream.good() || count <= 0) return 0;
  stream.read(buffer, count);
  // Fewer than count when the file ends first, after which later calls return 0.
  return stream.gcount();
}
int64_t if_t::tell() { return stream.good() ? static_cast<int64_t>(stream.tellg()) : -1; }
std::vector<std::string> if_t::read_tokens() { return split_string(read_line('\n'), " \t"); }
std::vector<int> if_t::read_ints() {
  std::vector<int> out;
  // std::stoi throws on a token that does not start with a number.
  for (const auto& t : read_tokens()) out.push_back(std::stoi(t));
  return out;
}
std::vector<float> if_t::read_floats() {
  std::vector<float> out;
  for (const auto& t : read_tokens()) out.push_back(string_to_float(t));
  return out;
}

}  // namespace sonaro
