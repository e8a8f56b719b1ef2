#pragma once
// Automation values: a type tag and one member of a union. A VARIANT owns
// its BSTR, interface reference, array or blob; VariantClear releases them.
// By-reference types point at storage the caller owns.

#include <cstdint>

#include "platform/com/com_bstr.h"
#include "platform/com/com_date.h"
#include "platform/com/com_hresult.h"

class IUnknown;
class IDispatch;
struct SAFEARRAY;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VarEnum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BLOB = 65,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct BLOB {
  std::uint32_t cbSize;
  std::uint8_t* pBlobData;  // C heap, owned by the VARIANT holding it
};

struct VARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1, wReserved2, wReserved3;
  union {
    std::int64_t llVal;
    std::uint64_t ullVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int8_t cVal;
    std::uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    std::int32_t* plVal;
    VARIANT* pvarVal;
    void* byref;
    BLOB blob;
  };
};
static_assert(sizeof(VARIANT) == 24, "x86-64 layout of VARIANT");

using VARIANTARG = VARIANT;

inline constexpr HRESULT DISP_E_TYPEMISMATCH = com::detail::code(0x80020005u);
inline constexpr HRESULT DISP_E_OVERFLOW = com::detail::code(0x8002000Au);
inline constexpr HRESULT DISP_E_BADVARTYPE = com::detail::code(0x80020008u);

void VariantInit(VARIANT* v);
// Releases what v owns and leaves it VT_EMPTY; E_POINTER for null.
HRESULT VariantClear(VARIANT* v);
// Deep copy (BSTRs and arrays duplicated, references added); dest is
// cleared first. By-reference values copy the pointer.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src to `vt` into dest (which may be src). Supports the numeric
// types, VT_BOOL and VT_BSTR as targets; texts are read as decimal numbers
// (surrounding blanks allowed, rounded half to even). Out of range:
// DISP_E_OVERFLOW; no conversion: DISP_E_TYPEMISMATCH. dest is untouched on
// failure.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);
