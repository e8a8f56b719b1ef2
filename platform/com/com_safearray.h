#pragma once
// One-dimensional arrays of VARIANTs. Elements are copied in and out, so
// the array owns its elements and destroying it clears them.

#include <cstdint>

#include "platform/com/com_variant.h"

struct SAFEARRAYBOUND {
  std::uint32_t cElements;
  std::int32_t lLbound;
};

struct SAFEARRAY {
  std::uint16_t cDims;
  std::uint16_t fFeatures;
  std::uint32_t cbElements;
  std::uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr HRESULT DISP_E_BADINDEX = com::detail::code(0x8002000Bu);

// Only VT_VARIANT elements; null for another type, for bounds whose upper
// end (lower bound + count - 1) falls outside 32 bits, or when memory runs out.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lowerBound, std::uint32_t count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, std::uint32_t dim, std::int32_t* bound);
// lower bound + count - 1 (so -1 + lower bound for an empty array);
// DISP_E_OVERFLOW when that falls outside 32 bits (a record made by hand).
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, std::uint32_t dim, std::int32_t* bound);
// A copy of the element at *index into *out (a VARIANT the caller clears).
HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* index, void* out);
// Stores a copy of *value (a VARIANT) at *index, clearing what was there.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value);
// DISP_E_OVERFLOW for a record whose upper bound leaves 32 bits, as above.
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out);
