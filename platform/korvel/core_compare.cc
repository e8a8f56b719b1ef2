/*
 * Orders two counted texts byte by byte after lowering ASCII capitals, then by length.
 */
#include "platform/korvel/core_compare.h"

namespace core {

namespace {
unsigned char fold(char c) {
  // Through unsigned char, bytes from 0x80 up sort after ASCII even where char is signed.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}
}  // namespace

int compare_nocase(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  const std::size_t common = a_length < b_length ? a_length : b_length;
  for (std::size_t i = 0; i < common; ++i) {
    const int d = fold(a[i]) - fold(b[i]);
    if (d != 0) return d;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

}  // namespace core
