/*
 * Keeps one-dimensional arrays of VARIANTs in two heap blocks, a descriptor and a separate row of
 * elements. Reads and writes of single elements find their place through at(), and the copying and
 * releasing of values is left to VariantCopy and VariantClear. Those call back into SafeArrayCopy
 * and SafeArrayDestroy for an element that is itself an array, so nested arrays are handled by
 * recursion.
 */
#include "platform/com/com_safearray.h"

#include <cstdlib>
#include <new>

namespace {

VARIANT* elements(const SAFEARRAY* array) { return static_cast<VARIANT*>(array->pvData); }

// The element at index, or null when it lies outside the array.
VARIANT* at(const SAFEARRAY* array, const std::int32_t* index) {
  if (array == nullptr || index == nullptr) return nullptr;
  // In 64 bits, because the difference of two 32-bit indexes can overflow 32. With lower bound -2
  // and three elements, index 0 gives offset 2, the last one.
  const std::int64_t offset = std::int64_t{*index} - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= array->rgsabound[0].cElements) return nullptr;
  return elements(array) + offset;
}

// lower bound + count - 1, which must be an index itself.
bool upperBoundFits(std::int32_t lowerBound, std::uint32_t count) {
  // An empty array at lower bound 0 has upper bound -1 and passes; one at INT32_MIN would end
  // below the range and is refused.
  const std::int64_t upper = std::int64_t{lowerBound} + count - 1;
  return upper >= INT32_MIN && upper <= INT32_MAX;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lowerBound, std::uint32_t count) {
  if (vt != VT_VARIANT) return nullptr;
  // Elements past index INT32_MAX could be neither named nor reached.
  if (!upperBoundFits(lowerBound, count)) return nullptr;
  // Keeps the size of the element block in bytes within 32 bits.
  if (count > (UINT32_MAX / sizeof(VARIANT))) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->cbElements = sizeof(VARIANT);
  array->rgsabound[0] = SAFEARRAYBOUND{count, lowerBound};
  if (count > 0) {
    // Zeroed memory is a row of VT_EMPTY values.
    array->pvData = std::calloc(count, sizeof(VARIANT));
    if (array->pvData == nullptr) {
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  // An empty array has no element block; the loop then does not run, and free accepts null.
  for (std::uint32_t i = 0; i < array->rgsabound[0].cElements; ++i)
    VariantClear(elements(array) + i);
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, std::uint32_t dim, std::int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  // Dimensions are counted from 1.
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, std::uint32_t dim, std::int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->rgsabound[0];
  if (!upperBoundFits(b.lLbound, b.cElements)) return DISP_E_OVERFLOW;
  *bound = static_cast<std::int32_t>(std::int64_t{b.lLbound} + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* index, void* out) {
  if (out == nullptr) return E_INVALIDARG;
  const VARIANT* element = at(array, index);
  if (element == nullptr) return DISP_E_BADINDEX;
  auto* target = static_cast<VARIANT*>(out);
  // *out may be uninitialised, and VariantCopy clears its destination, so it must first be made
  // empty. A value still held there is not released.
  VariantInit(target);
  return VariantCopy(target, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value) {
  if (value == nullptr) return E_INVALIDARG;
  VARIANT* element = at(array, index);
  if (element == nullptr) return DISP_E_BADINDEX;
  // The old element is a valid value here, so VariantCopy may release it; if copying fails it
  // stays in place.
  return VariantCopy(element, static_cast<const VARIANT*>(value));
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out) {
  if (array == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // SafeArrayCreateVector answers null for such bounds too, so they are sorted out first and not
  // reported as lack of memory.
  if (!upperBoundFits(array->rgsabound[0].lLbound, array->rgsabound[0].cElements))
    return DISP_E_OVERFLOW;
  SAFEARRAY* copy =
      SafeArrayCreateVector(VT_VARIANT, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
  if (copy == nullptr) return E_OUTOFMEMORY;
  for (std::uint32_t i = 0; i < array->rgsabound[0].cElements; ++i) {
    const HRESULT hr = VariantCopy(elements(copy) + i, elements(array) + i);
    if (FAILED(hr)) {
      // Elements not reached yet are still VT_EMPTY, so a half-filled copy can be destroyed like a
      // full one.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}
