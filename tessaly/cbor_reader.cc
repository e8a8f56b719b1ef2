/*
 * Decodes one CBOR item by recursive descent over a byte cursor, pos_, and reports each value to a
 * handler as it is met. Read starts Item at depth 0; Item splits the initial byte into major type
 * and additional information and calls itself for array elements and map values, while map keys go
 * through Text. The helpers consume bytes by advancing pos_, which also supplies the position in
 * error messages. A failed step or a handler's refusal ends the whole read, and only the former
 * fills error_.
 */
#include "tessaly/cbor_reader.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <utf8cpp/utf8.h>

namespace tessaly {

namespace {

constexpr std::uint8_t kBreak = 0xff;
constexpr std::uint8_t kIndefiniteInfo = 31;

const char* AsChars(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Tags whose content, read without them, would be another value: dates
// (0, 1), big numbers and fractions (2 to 5), and encoding hints for text
// forms of byte strings (21 to 23). Decided by the number, whatever the
// width of its head.
bool RefusedTag(std::uint64_t number) { return number <= 5 || (number >= 21 && number <= 23); }

// Widens an IEEE 754 half: 1 sign, 5 exponent and 10 mantissa bits. For 0xc000 the exponent is 16
// and the mantissa 0, so 1024 * 2^(16 - 25) = 2, and the sign bit makes it -2.
double HalfToDouble(unsigned half) {
  const int exponent = static_cast<int>((half >> 10) & 0x1f);
  const unsigned mantissa = half & 0x3ff;
  double value;
  if (exponent == 0) {
    // Zero and subnormals have no implied leading bit, so 0x0001 is 2^-24.
    value = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::quiet_NaN();
  } else {
    value = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return (half & 0x8000) != 0 ? -value : value;
}

}  // namespace

CborReader::CborReader(const std::uint8_t* data, std::size_t size, std::size_t max_depth)
    : data_(data), size_(size), max_depth_(max_depth) {}

bool CborReader::Read(CborHandler& handler) {
  pos_ = 0;
  error_.clear();
  if (!Item(handler, 0)) return false;
  // The handler has by now received every event of the item, so a false here can follow a complete
  // set of events.
  if (pos_ != size_) return Fail("bytes after the end of the item");
  return true;
}

bool CborReader::Fail(const std::string& what) {
  error_ = "CBOR: " + what + " at byte " + std::to_string(pos_);
  return false;
}

bool CborReader::Invalid(std::uint8_t initial) {
  static const char kDigits[] = "0123456789ABCDEF";
  const char hex[] = {kDigits[initial >> 4], kDigits[initial & 0xf], '\0'};
  --pos_;  // point at the byte itself
  return Fail(std::string("invalid initial byte 0x") + hex);
}

bool CborReader::Argument(std::uint8_t info, std::uint64_t& value) {
  if (info < 24) {
    value = info;
    return true;
  }
  // 24 to 27 mean 1, 2, 4 or 8 big-endian bytes: info 25 followed by 01 00 gives 256. Callers must
  // keep out larger values, which would shift to sizes no head has.
  const std::size_t bytes = std::size_t{1} << (info - 24);
  if (size_ - pos_ < bytes) return Fail("unexpected end of input in a head");
  value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data_[pos_++];
  return true;
}

bool CborReader::Length(std::uint8_t info, std::size_t& length) {
  std::uint64_t value = 0;
  if (!Argument(info, value)) return false;
  // Compared in 64 bits before narrowing, so the cast loses nothing and the string stays inside
  // the input.
  if (value > size_ - pos_) return Fail("a string longer than the bytes left");
  length = static_cast<std::size_t>(value);
  return true;
}

bool CborReader::String(std::uint8_t major, std::uint8_t info, std::string_view& out) {
  if (info != kIndefiniteInfo) {
    std::size_t length = 0;
    if (!Length(info, length)) return false;
    out = std::string_view(AsChars(data_ + pos_), length);
    pos_ += length;
    return major != 3 || Utf8(out);
  }
  // This overwrites what an earlier chunked string's view pointed to, so such a view must be used
  // up before the next chunked string is read.
  joined_.clear();
  while (!AtBreak()) {
    if (pos_ >= size_) return Fail("unexpected end of input in a chunked string");
    const std::uint8_t initial = data_[pos_++];
    const std::uint8_t chunk_info = initial & 0x1f;
    // The limit of 27 also shuts out 31, so chunks cannot nest and no recursion is needed.
    if ((initial >> 5) != major || chunk_info > 27) {
      --pos_;
      return Fail("a chunk that is not a definite-length string of its kind");
    }
    std::size_t length = 0;
    if (!Length(chunk_info, length)) return false;
    joined_.append(AsChars(data_ + pos_), length);
    pos_ += length;
  }
  out = joined_;
  return major != 3 || Utf8(out);
}

bool CborReader::Utf8(std::string_view text) {
  if (utf8::find_invalid(text.begin(), text.end()) == text.end()) return true;
  // pos_ is already past the string here, so the message gives its end, not the offending byte.
  return Fail("invalid UTF-8 in the text string ending");
}

bool CborReader::Text(std::string_view& out) {
  if (pos_ >= size_) return Fail("unexpected end of input before a key");
  const std::uint8_t initial = data_[pos_++];
  const std::uint8_t info = initial & 0x1f;
  if ((initial >> 5) != 3 || (info > 27 && info != kIndefiniteInfo)) {
    --pos_;
    return Fail("a map key that is not a text string");
  }
  return String(3, info, out);
}

bool CborReader::Floating(std::size_t bytes, double& value) {
  if (size_ - pos_ < bytes) return Fail("unexpected end of input in a number");
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < bytes; ++i) bits = (bits << 8) | data_[pos_++];
  if (bytes == 2) {
    value = HalfToDouble(static_cast<unsigned>(bits));
  } else if (bytes == 4) {
    const auto narrow = static_cast<std::uint32_t>(bits);
    float f;
    std::memcpy(&f, &narrow, sizeof f);
    value = f;
  } else {
    std::memcpy(&value, &bits, sizeof value);
  }
  return true;
}

// Steps over a break code when one is next.
bool CborReader::AtBreak() {
  if (pos_ < size_ && data_[pos_] == kBreak) {
    ++pos_;
    return true;
  }
  return false;
}

bool CborReader::Item(CborHandler& handler, std::size_t depth) {
  for (;;) {
    if (pos_ >= size_) return Fail("unexpected end of input");
    const std::uint8_t initial = data_[pos_++];
    const std::uint8_t major = initial >> 5;
    const std::uint8_t info = initial & 0x1f;
    const bool counted = info <= 27;
    std::uint64_t argument = 0;
    switch (major) {
      case 0:
        if (!counted) return Invalid(initial);
        return Argument(info, argument) && handler.number_unsigned(argument);
      case 1:
        if (!counted) return Invalid(initial);
        if (!Argument(info, argument)) return false;
        // -1 - n; below -2^63 the value has no 64-bit form to be read as.
        if (argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Fail("a negative integer below -2^63");
        // n = 0 gives -1 and n = 2^63 - 1 gives exactly -2^63, so the subtraction cannot overflow.
        return handler.number_integer(std::int64_t{-1} - static_cast<std::int64_t>(argument));
      case 2:
      case 3: {
        if (!counted && info != kIndefiniteInfo) return Invalid(initial);
        std::string_view value;
        if (!String(major, info, value)) return false;
        return major == 3 ? handler.text(value)
                          : handler.bytes(reinterpret_cast<const std::uint8_t*>(value.data()),
                                          value.size());
      }
      case 4:
      case 5: {
        if (!counted && info != kIndefiniteInfo) return Invalid(initial);
        // depth counts the enclosing containers: with a limit of 1, [1] passes and [[1]] is
        // refused.
        if (depth >= max_depth_) return Fail("nesting deeper than " + std::to_string(max_depth_));
        std::size_t count = CborHandler::kIndefinite;
        if (counted) {
          if (!Argument(info, argument)) return false;
          count = static_cast<std::size_t>(argument);
        }
        const bool is_map = major == 5;
        if (!(is_map ? handler.start_map(count) : handler.start_array(count))) return false;
        // AtBreak consumes the closing break. At the end of input it answers false, and the Text
        // or Item that follows reports the missing bytes.
        for (std::size_t i = 0; counted ? i < count : !AtBreak(); ++i) {
          if (is_map) {
            std::string_view name;
            // The key must go out before its value is read, since a chunked value refills joined_,
            // which name may view.
            if (!Text(name) || !handler.key(name)) return false;
          }
          if (!Item(handler, depth + 1)) return false;
        }
        return is_map ? handler.end_map() : handler.end_array();
      }
      case 6:
        // The tag's number is read and dropped; its content follows.
        if (!counted) return Invalid(initial);
        if (!Argument(info, argument)) return false;
        if (RefusedTag(argument)) return Fail("tag " + std::to_string(argument) + " is not carried");
        // The loop reads the content at the same depth, so a chain of tags costs neither stack nor
        // nesting levels.
        continue;
      default: {
        double value = 0;
        // Matching the whole byte refuses undefined (0xf7), simple values held in a second byte
        // (0xf8) and a stray break (0xff) alike.
        switch (initial) {
          case 0xf4: return handler.boolean(false);
          case 0xf5: return handler.boolean(true);
          case 0xf6: return handler.null();
          case 0xf9: return Floating(2, value) && handler.number_float(value);
          case 0xfa: return Floating(4, value) && handler.number_float(value);
          case 0xfb: return Floating(8, value) && handler.number_float(value);
          default: return Invalid(initial);
        }
      }
    }
  }
}

}  // namespace tessaly
