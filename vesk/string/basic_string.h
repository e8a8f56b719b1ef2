#pragma once
// The platform's UTF-16 string, in the layout the platform reads and
// releases: short texts (up to 5 code units) inline, longer ones in a heap
// block {atomic 32-bit reference count, code units, zero unit} shared by
// copies. Blocks come from nimbra, so either side of the boundary may
// release a string the other built.
//
// x86-64 record (16 bytes; the 32-bit platform's is 12):
//   short form: units 0..n-1 the text, unit n zero, unit 7 = 5 - n
//   long form:  bytes 0-7 block pointer, 8-11 length n, 12-15 capacity with
//               bit 31 set, so unit 7 (the capacity's high half) is >= 0x8000
// Unit 7 below 128 means the short form.
//
// Only the block's count is shared between threads: one record must not be
// used by two threads at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "platform/nimbra/nimbra.h"

namespace vesk {

namespace detail {
// Throws std::length_error "[vesk/string:<line>]: Bad new string capacity on create()".
[[noreturn]] void throw_bad_capacity(int line);
}  // namespace detail

template <class CharT>
class BasicString {
  static_assert(sizeof(CharT) == 2, "the platform string holds 16-bit code units");

 public:
  static constexpr std::size_t kInlineCapacity = 5;

  BasicString() noexcept { set_empty(); }
  // From a zero-terminated text.
  explicit BasicString(const CharT* text) : BasicString(text, length_of(text)) {}
  explicit BasicString(std::basic_string_view<CharT> text)
      : BasicString(text.data(), text.size()) {}
  // From `length` code units; throws std::length_error when the block's
  // capacity cannot be represented, before anything is read or allocated.
  BasicString(const CharT* text, std::size_t length) {
    if (length <= kInlineCapacity) {
      set_empty();
      if (length > 0) std::memcpy(raw_, text, length * sizeof(CharT));
      set_unit(length, 0);
      set_unit(kTagUnit, static_cast<std::uint16_t>(kInlineCapacity - length));
      return;
    }
    if (length > kMaxCapacity) detail::throw_bad_capacity(__LINE__);
    make_block(text, static_cast<std::uint32_t>(length));
  }

  // Copies share the block.
  BasicString(const BasicString& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (!is_inline()) count_of(block())->fetch_add(1, std::memory_order_relaxed);
  }
  BasicString(BasicString&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_empty();
  }
  BasicString& operator=(const BasicString& other) noexcept {
    if (this != &other) {
      BasicString copy(other);
      swap(copy);
    }
    return *this;
  }
  BasicString& operator=(BasicString&& other) noexcept {
    if (this != &other) {
      reset();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.set_empty();
    }
    return *this;
  }
  ~BasicString() { reset(); }

  // Gives the text up: a long form drops its block reference (the last one
  // frees the block, 2 * capacity + 6 bytes). Leaves the empty string.
  void reset() noexcept {
    if (!is_inline()) {
      void* block = this->block();
      if (count_of(block)->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::uint32_t capacity = word(kCapacityOffset) & ~kLongFlag;
        count_of(block)->~Count();
        nimbra_delete_size(block, block_size(capacity));
      }
    }
    set_empty();
  }

  void swap(BasicString& other) noexcept {
    unsigned char tmp[sizeof raw_];
    std::memcpy(tmp, raw_, sizeof raw_);
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memcpy(other.raw_, tmp, sizeof raw_);
  }

  bool is_inline() const noexcept { return unit(kTagUnit) < 128; }
  std::size_t size() const noexcept {
    return is_inline() ? kInlineCapacity - unit(kTagUnit) : word(kLengthOffset);
  }
  bool empty() const noexcept { return size() == 0; }
  // Zero-terminated; valid while this record holds the text.
  const CharT* data() const noexcept {
    return is_inline() ? reinterpret_cast<const CharT*>(raw_) : block_units(block());
  }
  std::basic_string_view<CharT> view() const noexcept { return {data(), size()}; }

  friend bool operator==(const BasicString& a, const BasicString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const BasicString& a, std::basic_string_view<CharT> b) noexcept {
    return a.view() == b;
  }

 private:
  using Count = std::atomic<std::uint32_t>;
  static_assert(sizeof(Count) == 4 && alignof(Count) == 4);

  static constexpr std::size_t kTagUnit = 7;
  static constexpr std::size_t kLengthOffset = 8;
  static constexpr std::size_t kCapacityOffset = 12;
  static constexpr std::uint32_t kLongFlag = 0x80000000u;
  // The capacity keeps bit 31 free and 2 * (capacity + 3) fits in 32 bits.
  static constexpr std::size_t kMaxCapacity = 0x7FFFFFFFu - 3;

  static std::size_t length_of(const CharT* text) noexcept {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
  }
  static std::size_t block_size(std::uint32_t capacity) noexcept {
    return 2 * static_cast<std::size_t>(capacity) + 6;
  }
  static Count* count_of(void* block) noexcept { return static_cast<Count*>(block); }
  static CharT* block_units(void* block) noexcept {
    return reinterpret_cast<CharT*>(static_cast<unsigned char*>(block) + sizeof(Count));
  }

  // Out of line: the short path stays small where it is inlined.
  [[gnu::noinline]] void make_block(const CharT* text, std::uint32_t length) {
    void* block = nimbra_new(block_size(length));
    new (block) Count(1);
    CharT* units = block_units(block);
    std::memcpy(units, text, std::size_t{length} * sizeof(CharT));
    units[length] = 0;
    set_long(block, length, length);
  }

  std::uint16_t unit(std::size_t i) const noexcept {
    std::uint16_t u;
    std::memcpy(&u, raw_ + 2 * i, 2);
    return u;
  }
  void set_unit(std::size_t i, std::uint16_t u) noexcept { std::memcpy(raw_ + 2 * i, &u, 2); }
  std::uint32_t word(std::size_t offset) const noexcept {
    std::uint32_t w;
    std::memcpy(&w, raw_ + offset, 4);
    return w;
  }
  void* block() const noexcept {
    void* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  void set_long(void* block, std::uint32_t length, std::uint32_t capacity) noexcept {
    std::memcpy(raw_, &block, sizeof block);
    std::memcpy(raw_ + kLengthOffset, &length, 4);
    const std::uint32_t tagged = capacity | kLongFlag;
    std::memcpy(raw_ + kCapacityOffset, &tagged, 4);
  }
  void set_empty() noexcept {
    std::memset(raw_, 0, sizeof raw_);
    set_unit(kTagUnit, kInlineCapacity);
  }

  alignas(void*) unsigned char raw_[16];
};

static_assert(sizeof(BasicString<char16_t>) == 16, "x86-64 size of the platform string");

extern template class BasicString<char16_t>;

}  // namespace vesk
