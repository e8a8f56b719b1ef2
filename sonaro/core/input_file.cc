/*
 * Reads a binary file stream by byte, block or line, and turns lines into tokens and numbers. The
 * token and number readers go through the virtual read_line, so a derived reader only has to
 * supply the basic reads. The reads share one position in the stream.
 */
#include "sonaro/core/input_file.h"

#include <string>

#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

if_t::if_t(const std::string& path) : stream(path, std::ios::in | std::ios::binary) {}

if_t::~if_t() = default;

bool if_t::is_open() const { return stream.is_open(); }

bool if_t::eof() const { return stream.eof(); }

int if_t::get() {
  // istream::get answers the byte as an unsigned value or EOF (-1).
  return stream.get();
}

int if_t::getline(std::string& line, char delimiter) {
  // std::getline leaves the string alone when the stream is already at its end; without this the
  // caller's previous line would be answered again.
  line.clear();
  std::getline(stream, line, delimiter);
  return static_cast<int>(line.size());
}

std::string if_t::read_line(char delimiter) {
  std::string line;
  getline(line, delimiter);
  return line;
}

int64_t if_t::read(char* buffer, int64_t count) {
  if (count <= 0) return 0;
  stream.read(buffer, count);
  return stream.gcount();
}

int64_t if_t::tell() { return stream.tellg(); }

int64_t if_t::size() {
  // Asked of the file buffer, not the stream: tellg answers -1 once a read
  // has reached the end, and the size is needed most right then.
  if (!stream.is_open()) return -1;
  std::filebuf& file = *stream.rdbuf();
  const std::streampos at = file.pubseekoff(0, std::ios::cur, std::ios::in);
  if (at == std::streampos(-1)) return -1;
  const int64_t bytes = file.pubseekoff(0, std::ios::end, std::ios::in);
  // Finding the end moved the buffer's position; the next read has to go on from where it was.
  file.pubseekpos(at, std::ios::in);
  return bytes;
}

std::vector<std::string> if_t::read_tokens() { return split_string(read_line('\n'), " \t"); }

std::vector<int> if_t::read_ints() {
  std::vector<int> values;
  for (const auto& piece : read_tokens()) values.push_back(text_to_int(piece));
  return values;
}

std::vector<float> if_t::read_floats() {
  std::vector<float> values;
  for (const auto& piece : read_tokens()) values.push_back(string_to_float(piece));
  return values;
}

std::string read_joined_lines(if_t& in) {
  std::string text;
  std::string line;
  while (!in.eof()) {
    // An empty line does not end the loop, and a last line without LF sets eof but is still added.
    in.getline(line, '\n');
    text += line;
  }
  return text;
}

SONARO_PROFILE_END
}  // namespace sonaro
