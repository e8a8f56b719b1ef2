#pragma once
// UTF-8 to UTF-16 with replacement: every malformed sequence becomes one
// U+FFFD, so any byte string converts. One converter lives per thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

class Utf8ToUtf16Converter {
 public:
  static constexpr const char* kInstanceKeyPrefix = "VESK_UTF_CVT";
  static constexpr const char* kInstanceTypeName = "vesk::Utf8ToUtf16Converter";

  // Cost: two passes over the input, one allocation.
  std::u16string convert(std::string_view text);

  // About the last conversion.
  bool replaced() const { return replaced_; }
  bool ended_inside_sequence() const { return ended_inside_; }
  bool all_below_256() const { return all_below_256_; }
  bool beyond_bmp() const { return beyond_bmp_; }
  std::size_t bytes_consumed() const { return bytes_consumed_; }
  std::size_t units_produced() const { return units_produced_; }

 private:
  template <bool kWrite>
  std::size_t run(std::string_view text, char16_t* out);
  template <bool kWrite>
  void feed(std::uint8_t byte, char16_t* out);
  template <bool kWrite>
  void emit(std::uint32_t code_point, char16_t* out);

  std::uint32_t pending_ = 0;
  std::uint32_t state_ = 0;  // low byte: continuation bytes expected; above: minimum code point
  std::size_t position_ = 0;
  bool replaced_ = false;
  bool ended_inside_ = false;
  bool all_below_256_ = true;
  bool beyond_bmp_ = false;
  std::size_t bytes_consumed_ = 0;
  std::size_t units_produced_ = 0;
};

// Converts with the calling thread's converter.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace vesk
