/*
 * Serves a model file as text lines and raw blocks from one forward stream. Lines are cut from a
 * buffer refilled in 64 KiB steps; blocks first drain what a line read left there and take the
 * rest straight from the reader, so the two reads can be mixed in file order.
 */
#include "sonaro/lm/lm_binary_source.h"

#include <algorithm>
#include <cstring>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {
constexpr size_t kChunk = size_t{1} << 16;
}

bool lm_binary_source_t::fill() {
  if (at_end_ || !reader_) return false;
  // Only consumed bytes are dropped; unread ones move to the front, so pos_ must restart at 0.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
  pos_ = 0;
  const size_t old = buffer_.size();
  buffer_.resize(old + kChunk);
  const int64_t got = reader_->read(buffer_.data() + old, static_cast<int64_t>(kChunk));
  buffer_.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
  if (got <= 0) at_end_ = true;
  return got > 0;
}

bool lm_binary_source_t::read_line(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == buffer_.size() && !fill()) return any;
    any = true;
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
    if (lf) {
      line.append(begin, lf);
      const size_t used = static_cast<size_t>(lf - begin) + 1;
      pos_ += used;
      offset_ += used;
      return true;
    }
    line.append(begin, end);
    offset_ += static_cast<uint64_t>(end - begin);
    pos_ = buffer_.size();
  }
}

bool lm_binary_source_t::read_bytes(char* out, size_t size) {
  // Afterwards either the request is met or the buffer is spent, so the direct read continues at
  // the right byte.
  const size_t buffered = std::min(size, buffer_.size() - pos_);
  if (buffered > 0) std::memcpy(out, buffer_.data() + pos_, buffered);
  pos_ += buffered;
  offset_ += buffered;
  size -= buffered;
  if (size == 0) return true;
  if (at_end_ || !reader_) return false;
  const int64_t got = reader_->read(out + buffered, static_cast<int64_t>(size));
  if (got > 0) offset_ += static_cast<uint64_t>(got);
  // A short read latches the end, so later refills fail too.
  if (got < static_cast<int64_t>(size)) {
    at_end_ = true;
    return false;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
