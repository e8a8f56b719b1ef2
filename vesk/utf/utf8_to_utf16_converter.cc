/*
 * Converts UTF-8 to UTF-16 by running the same state machine twice, first to count units and then
 * to write them. run resets the state and hands bytes to feed, which gathers sequences and passes
 * code points or U+FFFD to emit; eight ASCII bytes at a time bypass both. Progress lives in
 * members, so one object can't serve two threads at once; utf8_to_utf16 uses the calling thread's
 * instance.
 */
#include "vesk/utf/utf8_to_utf16_converter.h"

#include <cstring>

#include "vesk/instance/unique_instance.h"

namespace vesk {

namespace {
constexpr std::uint32_t kReplacement = 0xFFFD;

struct Lead {
  std::uint32_t start;
  std::uint32_t expects;
  std::uint32_t minimum;
};

// Bytes 0x80 to 0xC1 are continuations or could only start overlong forms. F5 to F7 pass here and
// fail the range check in feed. E2 gives start 2, two more bytes and minimum 0x800.
Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {b, 0, 0};
  if (b < 0xC2) return {kReplacement, 0, 0};
  if (b < 0xE0) return {b & 0x1Fu, 1, 0x80};
  if (b < 0xF0) return {b & 0x0Fu, 2, 0x800};
  if (b < 0xF8) return {b & 0x07u, 3, 0x10000};
  return {kReplacement, 0, 0};
}
}  // namespace

template <bool kWrite>
void Utf8ToUtf16Converter::emit(std::uint32_t cp, char16_t* out) {
  if (cp >= 256) all_below_256_ = false;
  if (cp <= 0xFFFF) {
    if (kWrite) out[position_] = static_cast<char16_t>(cp);
    position_ += 1;
    return;
  }
  beyond_bmp_ = true;
  if (kWrite) {
    // For U+1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200
    // give DE00.
    out[position_] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[position_ + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
  position_ += 2;
}

template <bool kWrite>
void Utf8ToUtf16Converter::feed(std::uint8_t b, char16_t* out) {
  if ((state_ & 0xFF) == 0) {
    const Lead lead = lead_of(b);
    if (lead.start == kReplacement) replaced_ = true;
    if (lead.expects == 0) return emit<kWrite>(lead.start, out);
    pending_ = lead.start;
    // E2 stores 0x80002: minimum 0x800 above, two bytes expected below. Decrementing later touches
    // only the low byte, since it is nonzero then.
    state_ = (lead.minimum << 8) | lead.expects;
    return;
  }
  if ((b & 0xC0) != 0x80) {
    // The offending byte goes with the replacement rather than starting anew.
    state_ = 0;
    replaced_ = true;
    return emit<kWrite>(kReplacement, out);
  }
  pending_ = (pending_ << 6) | (b & 0x3Fu);
  state_ -= 1;
  if ((state_ & 0xFF) != 0) return;
  const std::uint32_t minimum = state_ >> 8;
  state_ = 0;
  std::uint32_t cp = pending_;
  // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800, and becomes one
  // replacement.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < minimum) {
    cp = kReplacement;
    replaced_ = true;
  }
  emit<kWrite>(cp, out);
}

template <bool kWrite>
std::size_t Utf8ToUtf16Converter::run(std::string_view text, char16_t* out) {
  pending_ = 0;
  state_ = 0;
  position_ = 0;
  replaced_ = false;
  all_below_256_ = true;
  beyond_bmp_ = false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) feed<kWrite>(*p++, out);
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // An ASCII word still goes through feed when a sequence is open, because its first byte must
    // end that sequence as a replacement.
    if ((word & 0x8080808080808080ull) == 0 && (state_ & 0xFF) == 0) {
      if (kWrite)
        for (int i = 0; i < 8; ++i) out[position_ + i] = static_cast<char16_t>(p[i]);
      position_ += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i) feed<kWrite>(p[i], out);
  }
  while (p < end) feed<kWrite>(*p++, out);
  ended_inside_ = (state_ & 0xFF) != 0;
  if (ended_inside_) {
    // A cut sequence counts as one malformed sequence.
    state_ = 0;
    replaced_ = true;
    emit<kWrite>(kReplacement, out);
  }
  return position_;
}

std::u16string Utf8ToUtf16Converter::convert(std::string_view text) {
  const std::size_t units = run<false>(text, nullptr);
  std::u16string result(units, u'\0');
  // Both passes take the same decisions, as kWrite only guards the stores, so writing ends exactly
  // at the counted size.
  run<true>(text, result.data());
  bytes_consumed_ = text.size();
  units_produced_ = units;
  return result;
}

std::u16string utf8_to_utf16(std::string_view text) {
  return get_tls_instance<Utf8ToUtf16Converter>().convert(text);
}

}  // namespace vesk
