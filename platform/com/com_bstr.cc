/*
 * Allocates, measures and frees length-prefixed strings whose pointer aims just past the prefix.
 * SysAllocString counts the units and hands over to SysAllocStringLen, which lays out the block.
 * The length and free calls step back over the prefix, so they need the pointer exactly as it was
 * returned here.
 */
#include "platform/com/com_bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::size_t unitsOf(LPCOLESTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = unitsOf(text);
  // Tested before the cast, which would otherwise cut a huge count down to a short length.
  if (n > UINT32_MAX / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text, static_cast<std::uint32_t>(n));
}

BSTR SysAllocStringLen(LPCOLESTR text, std::uint32_t length) {
  // The byte count must fit its 32-bit prefix.
  if (length > (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  // For "ab" this is 4 + 4 + 2 = 10 bytes: prefix, units and terminator, with 4 stored in the
  // prefix.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefix);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text != nullptr && length > 0) {
    std::memcpy(units, text, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  units[length] = 0;
  return units;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

std::uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return bytes;
}

std::uint32_t SysStringLen(BSTR text) {
  return SysStringByteLen(text) / static_cast<std::uint32_t>(sizeof(OLECHAR));
}
