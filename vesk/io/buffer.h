#pragma once
// A view of a byte area as the IO transfers see it: a capacity and a size
// that may instead be unset (counts as 0, no capacity limit) or immutable
// (counts as the capacity, nothing may change). The area is not owned.

#include <cstddef>

namespace vesk {

class Buffer {
 public:
  enum class Mark { kSized, kUnset, kImmutable };

  Buffer(std::byte* data, std::size_t capacity, std::size_t size)
      : data_(data), capacity_(capacity), size_(size) {}
  static Buffer unset(std::byte* data, std::size_t capacity) {
    Buffer b(data, capacity, 0);
    b.mark_ = Mark::kUnset;
    return b;
  }
  static Buffer immutable(const std::byte* data, std::size_t capacity) {
    Buffer b(const_cast<std::byte*>(data), capacity, capacity);
    b.mark_ = Mark::kImmutable;
    return b;
  }

  std::size_t size() const { return mark_ == Mark::kImmutable ? capacity_ : size_; }
  std::size_t capacity() const { return capacity_; }
  Mark mark() const { return mark_; }
  const std::byte* data() const { return data_; }
  // Throws BufferError for an immutable buffer.
  std::byte* mutable_data();
  // Throws BufferError for an immutable buffer or a size above the capacity.
  void set_size(std::size_t size);

 private:
  std::byte* data_;
  std::size_t capacity_;
  std::size_t size_;
  Mark mark_ = Mark::kSized;
};

}  // namespace vesk
