#pragma once
// zif_t: the reader of one zarc archive member. Bytes come through a 1 MiB
// read-ahead buffer for byte- and line-wise reading; read() drains that
// buffer and then reads straight from the member into the caller's memory.
// Made only by zarc_map_t::open_file. The member's kind bounds it: past its
// member or line bound, a read logs and throws member_over_limit_exception,
// having held no more than the bound. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/input_file.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/profile.h"

struct zip;
struct zip_file;

namespace sonaro {
SONARO_PROFILE_BEGIN

// An open member, closed when dropped: every step between opening it and the
// reader taking it may throw (a shortage included).
using zip_file_owner = std::unique_ptr<zip_file, int (*)(zip_file*)>;

class zif_t : public if_t {
 public:
  // A null `file` makes a reader that is not open. `archive` stays open at
  // least as long as the reader. A member whose size passes its kind's bound
  // is refused here, and closed.
  zif_t(std::shared_ptr<zip> archive, zip_file_owner file, int64_t member_size, std::string member,
        const member_limit_t& limit);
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
  // input: it is logged once and every later fetch answers 0. Refuses the
  // member once it gives more than its kind's bound.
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
  std::string member;
  const member_limit_t& limit;
  int64_t fetched = 0;  // bytes given by the member so far
  int64_t lines = 0;    // lines taken by getline so far
};

SONARO_PROFILE_END
}  // namespace sonaro
