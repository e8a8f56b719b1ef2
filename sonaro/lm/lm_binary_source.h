#pragma once
// Bounded reading of a binary language-model file through an if_t: text
// lines ending in LF, and blocks of fixed-size records read in chunks, so a
// count larger than what the file holds fails after reading what is there
// instead of allocating for the claim. Not thread-safe.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_binary_source_t {
 public:
  explicit lm_binary_source_t(iof_t reader) : reader_(std::move(reader)) {}

  // Bytes up to the next LF (dropped). False only at the end of the data
  // with nothing read; a last line without LF is returned.
  bool read_line(std::string& line);
  // Exactly `size` bytes into `out`; false when the data ends first.
  bool read_bytes(char* out, size_t size);
  // Replaces `out` by exactly `count` trivially copyable records, growing it
  // chunk by chunk as the bytes arrive; false when the data ends first.
  template <typename T>
  bool read_array(uint64_t count, std::vector<T>& out) {
    constexpr uint64_t kChunkRecords = (uint64_t{1} << 20) / sizeof(T) + 1;
    // One reservation for any honest file up to 64 MiB a block; a larger
    // claim grows only as its bytes really arrive.
    constexpr uint64_t kReserveRecords = (uint64_t{64} << 20) / sizeof(T);
    out.clear();
    out.reserve(static_cast<size_t>(count < kReserveRecords ? count : kReserveRecords));
    while (count > 0) {
      const uint64_t take = count < kChunkRecords ? count : kChunkRecords;
      const size_t old = out.size();
      out.resize(old + static_cast<size_t>(take));
      if (!read_bytes(reinterpret_cast<char*>(out.data() + old), static_cast<size_t>(take) * sizeof(T))) return false;
      count -= take;
    }
    return true;
  }
  // Total bytes handed out so far (for messages).
  uint64_t offset() const { return offset_; }

 private:
  bool fill();

  iof_t reader_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  bool at_end_ = false;
  uint64_t offset_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
