#include "sonaro/core/zarc_member_reader.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

zif_t::zif_t(std::shared_ptr<zip> archive_, zip_file* file_, int64_t member_size_)
    : file(file_), member_size(member_size_), archive(std::move(archive_)) {}

zif_t::~zif_t() {
  if (file) zip_fclose(file);
}

bool zif_t::is_open() const { return file != nullptr; }

bool zif_t::eof() const { return at_end && position >= static_cast<int64_t>(buffer.size()); }

int64_t zif_t::fetch(char* destination, int64_t count) {
  if (failed || !file || count <= 0) return 0;
  const zip_int64_t n = zip_fread(file, destination, static_cast<zip_uint64_t>(count));
  if (n < 0) {
    // A data or checksum error: the bytes after it cannot be trusted.
    failed = true;
    at_end = true;
    SONARO_LOG(LOG_ERROR) << "Error:zarc member read failed: " << zip_file_strerror(file);
    return 0;
  }
  return n;
}

void zif_t::refill() {
  position = 0;
  buffer.resize(static_cast<size_t>(chunk_size));
  const int64_t n = fetch(buffer.data(), chunk_size);
  if (n == 0) at_end = true;
  buffer.resize(static_cast<size_t>(n));
}

int zif_t::get() {
  if (position >= static_cast<int64_t>(buffer.size())) {
    refill();
    if (buffer.empty()) return -1;
  }
  return static_cast<unsigned char>(buffer[static_cast<size_t>(position++)]);
}

int zif_t::getline(std::string& line, char delimiter) {
  line.clear();
  for (;;) {
    if (position >= static_cast<int64_t>(buffer.size())) {
      refill();
      if (buffer.empty()) break;
    }
    // Same result as taking bytes one by one with get(), a block at a time.
    const char* begin = buffer.data() + position;
    const size_t left = buffer.size() - static_cast<size_t>(position);
    const void* hit = std::memchr(begin, delimiter, left);
    if (hit) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(hit) - begin);
      line.append(begin, length);
      position += static_cast<int64_t>(length) + 1;
      break;
    }
    line.append(begin, left);
    position = static_cast<int64_t>(buffer.size());
  }
  return static_cast<int>(line.size());
}

std::string zif_t::read_line(char delimiter) {
  std::string line;
  getline(line, delimiter);
  return line;
}

int64_t zif_t::read(char* destination, int64_t count) {
  count = std::max<int64_t>(count, 0);
  const int64_t buffered = static_cast<int64_t>(buffer.size()) - position;
  const int64_t copied = std::min(count, std::max<int64_t>(buffered, 0));
  if (copied > 0) {
    std::memcpy(destination, buffer.data() + position, static_cast<size_t>(copied));
    position += copied;
  }
  const int64_t total = copied + fetch(destination + copied, count - copied);
  if (total == 0) at_end = true;
  return total;
}

int64_t zif_t::tell() { return member_size; }

int64_t zif_t::size() { return member_size; }

SONARO_PROFILE_END
}  // namespace sonaro
