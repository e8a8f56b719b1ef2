#pragma once
// zif_t: the reader of one zarc archive member. Bytes come through a 1 MiB
// read-ahead buffer for byte- and line-wise reading; read() drains that
// buffer and then reads straight from the member into the caller's memory.
// Made only by zarc_map_t::open_file. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

struct zip;
struct zip_file;

namespace sonaro {
SONARO_PROFILE_BEGIN

class zif_t : public if_t {
 public:
  // Takes ownership of `file`; a null `file` makes a reader that is not open.
  // `archive` stays open at least as long as the reader.
  zif_t(std::shared_ptr<zip> archive, zip_file* file, int64_t member_size);
  ~zif_t() override;

  bool is_open() const override;
  // True once a read found no more data and the buffer is drained.
  bool eof() const override;
  int get() override;
  int getline(std::string& line, char delimiter) override;
  std::string read_line(char delimiter) override;
  int64_t read(char* destination, int64_t count) override;
  // The member's uncompressed size, whatever has been read: its directory
  // entry's, but no more than its stored bytes can give (zarc_map_t).
  int64_t tell() override;
  int64_t size() override;

 private:
  // Reads up to `count` bytes from the member. A libzip error ends the
  // input: it is logged once and every later fetch answers 0.
  int64_t fetch(char* destination, int64_t count);
  void refill();

  // Allocated at the first refill, never value-initialised: every byte read
  // from it was fetched first.
  std::unique_ptr<char[]> buffer;
  int64_t capacity = 0;
  int64_t filled = 0;    // bytes of buffer holding member data
  zip_file* file = nullptr;
  int32_t chunk_size = 1048576;
  int64_t position = 0;  // next unread byte of buffer
  bool at_end = false;
  int64_t member_size = 0;
  bool failed = false;
  std::shared_ptr<zip> archive;
};

SONARO_PROFILE_END
}  // namespace sonaro
