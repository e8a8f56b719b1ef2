#pragma once
// A recursive-descent reader of one CBOR data item that hands what it finds
// to a handler as events. Text and byte strings reach the handler as views
// of the input (joined first when they come in chunks), so a value of any
// size is taken over in one step. Tags are skipped and read as their
// content, except those whose content alone would be another value (dates,
// big numbers, fractions, text-encoding hints: numbers 0 to 5 and 21 to 23,
// in any head width), which are refused like the simple values other than
// false, true and null and every reserved code. What no JSON value carries
// exactly is refused too: a negative integer below -2^63, a text string that
// is not UTF-8. Map keys must be text strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Receives the reader's events; answering false stops the reading. The views
// are valid during the call only.
class CborHandler {
 public:
  // Marks an array or map whose element count the input does not declare.
  static constexpr std::size_t kIndefinite = static_cast<std::size_t>(-1);

  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(std::int64_t value) = 0;
  virtual bool number_unsigned(std::uint64_t value) = 0;
  virtual bool number_float(double value) = 0;
  virtual bool text(std::string_view value) = 0;
  virtual bool bytes(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool start_array(std::size_t elements) = 0;
  virtual bool end_array() = 0;
  virtual bool start_map(std::size_t pairs) = 0;
  virtual bool key(std::string_view name) = 0;
  virtual bool end_map() = 0;

 protected:
  ~CborHandler() = default;
};

class CborReader {
 public:
  // Arrays and maps nested deeper than max_depth are refused.
  CborReader(const std::uint8_t* data, std::size_t size, std::size_t max_depth);

  // Reads exactly one item filling the whole input. False when the bytes are
  // malformed (error() says what and where) or the handler stopped (error()
  // empty: the handler knows why).
  // Complexity: one pass; recursion at most max_depth deep.
  bool Read(CborHandler& handler);
  const std::string& error() const { return error_; }

 private:
  bool Item(CborHandler& handler, std::size_t depth);
  // The head's argument for additional information 0 to 27.
  bool Argument(std::uint8_t info, std::uint64_t& value);
  // A definite length that must fit in the bytes left.
  bool Length(std::uint8_t info, std::size_t& length);
  // A text or byte string (major type 2 or 3) whose initial byte was read;
  // `out` views the input or, for chunks, `joined_`.
  bool String(std::uint8_t major, std::uint8_t info, std::string_view& out);
  bool Text(std::string_view& out);
  // False (failed) when a text string is not UTF-8.
  bool Utf8(std::string_view text);
  bool Floating(std::size_t bytes, double& value);
  bool AtBreak();
  bool Fail(const std::string& what);
  bool Invalid(std::uint8_t initial);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  std::string joined_;
  std::string error_;
};

}  // namespace tessaly
