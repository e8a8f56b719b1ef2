/*
 * Serves bytes from one open member, either through a buffer or straight into the caller's memory.
 * get() and getline() consume the buffer and call refill() when it is drained, while read()
 * empties it first and then bypasses it. Both ways end in fetch(), which alone counts the bytes
 * taken and applies the member bound, so calls can be mixed without losing or repeating data.
 * position and filled delimit the unread bytes that these methods share.
 */
#include "sonaro/core/zarc_member_reader.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

zif_t::zif_t(std::shared_ptr<zip> archive_, zip_file_owner file_, int64_t member_size_, std::string member_,
             const member_limit_t& limit_)
    : member_size(member_size_), archive(std::move(archive_)), member(std::move(member_)), limit(limit_) {
  // The refusal must come while file_ still owns the handle: the destructor does not run for a
  // constructor that throws, so file_ is what closes the member.
  if (file_ && member_size > limit.member_bytes) refuse_member_size(member, limit, member_size);
  file = file_.release();
}

zif_t::~zif_t() {
  // This body runs before the fields are destroyed, so the member is closed while its archive is
  // still held.
  if (file) zip_fclose(file);
}

bool zif_t::is_open() const { return file != nullptr; }

bool zif_t::eof() const { return at_end && position >= filled; }

int64_t zif_t::fetch(char* destination, int64_t count) {
  if (failed || !file || count <= 0) return 0;
  // One byte past the bound shows the member is over it.
  count = std::min(count, limit.member_bytes + 1 - fetched);
  // With a bound of 100 bytes and 90 fetched, a request for 50 becomes 11; if all 11 arrive,
  // fetched is 101 and the member is refused below.
  const zip_int64_t n = zip_fread(file, destination, static_cast<zip_uint64_t>(count));
  if (n < 0) {
    // A data or checksum error: the bytes after it cannot be trusted.
    failed = true;
    at_end = true;
    SONARO_LOG(LOG_ERROR) << "Error:zarc member read failed: " << zip_file_strerror(file);
    return 0;
  }
  fetched += n;
  if (fetched > limit.member_bytes) {
    failed = true;
    at_end = true;
    refuse_member_size(member, limit, -1);
  }
  return n;
}

// Call it only with the buffer drained, since it overwrites the contents from the start.
void zif_t::refill() {
  position = 0;
  if (!buffer) {
    // A small member needs no full chunk; a wrong size only means more fetches.
    capacity = std::clamp<int64_t>(member_size, 1, chunk_size);
    buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacity));
  }
  filled = fetch(buffer.get(), capacity);
  if (filled == 0) at_end = true;
}

int zif_t::get() {
  if (position >= filled) {
    refill();
    if (filled == 0) return -1;
  }
  // The cast keeps a byte 0xFF at 255, distinct from the -1 that marks the end.
  return static_cast<unsigned char>(buffer[static_cast<size_t>(position++)]);
}

// Drops the delimiter and returns the line's length, so an empty line and the end of input both
// give 0. After a last line that ends in the delimiter, eof() stays false until one more call
// finds nothing.
int zif_t::getline(std::string& line, char delimiter) {
  line.clear();
  ++lines;
  for (;;) {
    if (position >= filled) {
      refill();
      if (filled == 0) break;
    }
    // Same result as taking bytes one by one with get(), a block at a time.
    const char* begin = buffer.get() + position;
    const size_t left = static_cast<size_t>(filled - position);
    const void* hit = std::memchr(begin, delimiter, left);
    const size_t length = hit ? static_cast<size_t>(static_cast<const char*>(hit) - begin) : left;
    // Checked before the append, so the line never grows past its bound.
    if (static_cast<int64_t>(line.size() + length) > limit.line_bytes) refuse_member_line(member, limit, lines);
    line.append(begin, length);
    if (hit) {
      position += static_cast<int64_t>(length) + 1;
      break;
    }
    position = filled;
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
  const int64_t buffered = filled - position;
  const int64_t copied = std::min(count, std::max<int64_t>(buffered, 0));
  if (copied > 0) {
    std::memcpy(destination, buffer.get() + position, static_cast<size_t>(copied));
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
