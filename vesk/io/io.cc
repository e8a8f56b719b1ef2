/*
 * Moves bytes between a descriptor and memory. The single-step transfers refuse the socket kind
 * and retry interrupted calls; the exact ones loop over them until the count is reached, and the
 * Buffer forms check their bounds before entering that loop. Failures leave as exceptions, which
 * do not tell how many bytes had already moved.
 */
#include "vesk/io/io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/error/error_base.h"
#include "vesk/error/system_error_map.h"

namespace vesk {

std::byte* Buffer::mutable_data() {
  if (mark_ == Mark::kImmutable)
    throw BufferError(VESK_LOCATION() +
                      "Unable to get a non-const data pointer from the immutable buffer");
  return data_;
}

void Buffer::set_size(std::size_t size) {
  if (mark_ == Mark::kImmutable)
    throw BufferError(VESK_LOCATION() + "Unable to set size of the immutable buffer");
  if (size > capacity_)
    throw BufferError(VESK_LOCATION() + "Buffer size must not exceed the capacity");
  size_ = size;
  // An unset buffer becomes a sized one here, so the next read_into() appends after these bytes.
  mark_ = Mark::kSized;
}

IO& IO::operator=(IO&& other) noexcept {
  if (this != &other) {
    // Virtual, so a Channel closes its old descriptor before the handle is overwritten. Without
    // the self check above, a self-move would lose the handle.
    close();
    kind_ = other.kind_;
    handle_ = other.release();
  }
  return *this;
}

// Closes nothing: a plain IO borrows its handle, and a class that owns one closes it in its own
// destructor, as Channel does.
IO::~IO() = default;

void IO::refuse_socket() const {
  if (kind_ == kSocket)
    throw NotSupported(VESK_LOCATION() + "Socket read/write not supported for a while");
}

std::size_t IO::read_some(void* buffer, std::size_t count) {
  refuse_socket();
  for (;;) {
    const ssize_t n = ::read(handle_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_system_error(VESK_LOCATION(), "Unable to read from IO object: ");
  }
}

std::size_t IO::write_some(const void* bytes, std::size_t count) {
  refuse_socket();
  for (;;) {
    // Pipes are sockets here: a closed peer must give EPIPE, not SIGPIPE.
    ssize_t n = ::send(handle_, bytes, count, MSG_NOSIGNAL);
    // send() works on sockets only, so other descriptors fall back to write(), whose result and
    // errno the checks below then see.
    if (n < 0 && errno == ENOTSOCK) n = ::write(handle_, bytes, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_system_error(VESK_LOCATION(), "Unable to write to IO object: ");
  }
}

bool IO::read_exact(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = read_some(p + done, count - done);
    // Without this check a peer that has ended its data would keep the loop running for ever,
    // since each read gives 0.
    if (n == 0)
      throw SystemError(kErrorEndOfFile, 0,
                        VESK_LOCATION() + "Unable to read from IO object: the peer ended the data");
    done += n;
  }
  return true;
}

bool IO::write_all(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < count) done += write_some(p + done, count - done);
  return true;
}

void IO::read_into(Buffer& buffer, std::size_t count) {
  // Taken first, so an immutable buffer throws before any byte leaves the descriptor.
  std::byte* data = buffer.mutable_data();
  const std::size_t old_size = buffer.size();
  if (buffer.mark() != Buffer::Mark::kUnset && old_size + count > buffer.capacity())
    throw BufferError(VESK_LOCATION() + "Buffer size must not exceed the capacity");
  if (buffer.mark() == Buffer::Mark::kUnset && count > buffer.capacity())
    throw BufferError(VESK_LOCATION() + "Buffer size must not exceed the capacity");
  read_exact(data + old_size, count);
  // Reached only when all bytes arrived; if the read throws, the size stays as it was, though
  // bytes beyond it may have been overwritten.
  buffer.set_size(old_size + count);
}

void IO::write_from(const Buffer& buffer, std::size_t offset) {
  // An offset equal to the size is accepted and writes nothing.
  if (offset > buffer.size()) throw BufferError(VESK_LOCATION() + "Bad buffer offset");
  write_all(buffer.data() + offset, buffer.size() - offset);
}

}  // namespace vesk
