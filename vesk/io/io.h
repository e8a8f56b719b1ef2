#pragma once
// A system handle (file descriptor) with its kind. Transfers report failures
// as vesk::SystemError; the socket kind is refused by every transfer.

#include <cstddef>
#include <cstdint>

#include "vesk/io/buffer.h"

namespace vesk {

class IO {
 public:
  enum Kind : std::int32_t { kFile = 1, kSocket = 2 };
  static constexpr int kInvalid = -1;

  explicit IO(Kind kind, int handle = kInvalid) noexcept : kind_(kind), handle_(handle) {}
  IO(IO&& other) noexcept : kind_(other.kind_), handle_(other.release()) {}
  IO& operator=(IO&& other) noexcept;
  IO(const IO&) = delete;
  IO& operator=(const IO&) = delete;
  virtual void close() noexcept {}
  virtual ~IO();

  bool is_open() const noexcept { return handle_ != kInvalid; }
  int handle() const noexcept { return handle_; }
  Kind kind() const noexcept { return kind_; }

  // One system call each; read_some answers 0 at the end of the data.
  std::size_t read_some(void* buffer, std::size_t count);
  std::size_t write_some(const void* bytes, std::size_t count);
  // Repeat until `count` bytes moved. A peer that ends the data before
  // raises SystemError with the end-of-file code.
  bool read_exact(void* buffer, std::size_t count);
  bool write_all(const void* bytes, std::size_t count);
  // Reads `count` bytes after the buffer's contents and grows its size.
  void read_into(Buffer& buffer, std::size_t count);
  // Writes the buffer's bytes from `offset` to its size.
  void write_from(const Buffer& buffer, std::size_t offset);

 protected:
  int release() noexcept {
    const int h = handle_;
    handle_ = kInvalid;
    return h;
  }
  void reset(int handle) noexcept { handle_ = handle; }

 private:
  void refuse_socket() const;

  Kind kind_;
  int handle_;
};

}  // namespace vesk
