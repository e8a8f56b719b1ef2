#pragma once
// Plain-file writer of the binary language-model formats: text and raw
// little-endian bytes, no line-end translation. ok() is false once anything
// failed (open, write or the final flush).

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

static_assert(std::endian::native == std::endian::little, "binary LM files are written little-endian");

class lm_binary_writer_t {
 public:
  explicit lm_binary_writer_t(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  void text(std::string_view s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  void line(std::string_view s) {
    text(s);
    out_.put('\n');
  }
  template <typename T>
  void array(const std::vector<T>& records) {
    if (!records.empty()) {
      out_.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size() * sizeof(T)));
    }
  }
  // Flushes and closes; true when every byte reached the file.
  bool finish() {
    out_.flush();
    const bool good = out_.good();
    out_.close();
    return good && !out_.fail();
  }

 private:
  std::ofstream out_;
};

SONARO_PROFILE_END
}  // namespace sonaro
