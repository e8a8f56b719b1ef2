#pragma once
// Readers of model files. Every model file is read through if_t; the engine
// reads models only from zarc archives (zif_t over one archive member,
// sonaro/core/zarc_member_reader.h; archives opened by zarc_map_t).
// A plain-file if_t is the "not found" result of zarc_map_t::open_file and
// may also be opened on a path (tests and tools use that).
// Not thread-safe: a reader belongs to the loading operation that made it.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class if_t {
 public:
  if_t() = default;
  explicit if_t(const std::string& path);  // plain file, binary mode
  virtual ~if_t();
  if_t(const if_t&) = delete;
  if_t& operator=(const if_t&) = delete;

  virtual bool is_open() const;
  virtual bool eof() const;
  // Next byte as 0..255, or -1 at the end.
  virtual int get();
  // Bytes up to `delimiter` (consumed, not stored) or the end; answers the length.
  virtual int getline(std::string& line, char delimiter);
  virtual std::string read_line(char delimiter);
  // Up to `count` bytes; answers how many were read.
  virtual int64_t read(char* buffer, int64_t count);
  // Plain file: the read position. Archive member: the member's size.
  virtual int64_t tell();
  // Bytes of the whole file or member, whatever has been read (also once the
  // end was reached); -1 when unknown (no file open, or one that cannot seek).
  virtual int64_t size();
  // One LF-terminated line split at blanks and tabs, without empty pieces.
  std::vector<std::string> read_tokens();
  // read_tokens through text_to_int: std::invalid_argument "invalid stoi
  // argument", std::out_of_range "stoi argument out of range".
  std::vector<int> read_ints();
  // read_tokens through string_to_float (throws sonaro::runtime_exception).
  std::vector<float> read_floats();

 protected:
  std::ifstream stream;
};

using iof_t = std::shared_ptr<if_t>;

// Every line of `in` (LF-separated, as getline gives them) joined together.
std::string read_joined_lines(if_t& in);

SONARO_PROFILE_END
}  // namespace sonaro
