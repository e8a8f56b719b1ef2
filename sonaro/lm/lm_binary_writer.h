#pragma once
// Plain-file writer of the binary language-model formats: text and raw
// little-endian bytes, no line-end translation. The file gets its name only
// in a finish() that wrote every byte; before, and after a failure, an older
// file of the name stays as it was.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/checked_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

static_assert(std::endian::native == std::endian::little, "binary LM files are written little-endian");

class lm_binary_writer_t {
 public:
  explicit lm_binary_writer_t(const std::string& path) : out_(path, files::checked_file::mode::replace) {}
  void text(std::string_view s) { out_.write(s); }
  void line(std::string_view s) {
    text(s);
    out_.write("\n");
  }
  template <typename T>
  void array(const std::vector<T>& records) {
    out_.write(std::string_view(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(T)));
  }
  // Flushes, closes and names the file; true when every byte reached it.
  bool finish() { return out_.commit(); }
  // Why it did not, or empty.
  const std::string& reason() const { return out_.reason(); }

 private:
  files::checked_file out_;
};

SONARO_PROFILE_END
}  // namespace sonaro
