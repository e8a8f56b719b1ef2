/*
 * Initialises, clears, copies and converts VARIANTs, with the type tag deciding what a value owns.
 * VariantChangeType makes text through toText; for a number it first reads the source into a
 * Number, by parseNumber or numericValue, and then fits that into the target type by toNumber.
 * Copies and conversions are built in a local VARIANT, and the destination is cleared only once
 * nothing can fail any more, so a failed call leaves it as it was.
 */
#include "platform/com/com_variant.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/com/com_safearray.h"
#include "platform/com/com_unknown.h"

namespace {

// A VT_BYREF value points at storage that belongs to someone else: clearing must not release it,
// and copying duplicates just the pointer.
bool owning(VARTYPE vt) { return (vt & VT_BYREF) == 0; }

// A number as its source holds it: integers stay integers, so that a 64-bit
// value never passes through a double on its way to another integer type.
struct Number {
  // kBeyond: an integer outside 64 bits, of which only the nearest double is
  // kept; it fits no integer type.
  enum Kind { kSigned, kUnsigned, kReal, kBeyond } kind = kSigned;
  // Only the member that kind selects has a meaning: i for kSigned, u for kUnsigned, d for kReal
  // and kBeyond.
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;

  static Number Signed(std::int64_t v) { return {kSigned, v, 0, 0}; }
  static Number Unsigned(std::uint64_t v) { return {kUnsigned, 0, v, 0}; }
  static Number Real(double v) { return {kReal, 0, 0, v}; }

  double real() const {
    return kind == kSigned ? static_cast<double>(i) : kind == kUnsigned ? static_cast<double>(u) : d;
  }
  // An integer beyond 64 bits cannot be zero, so kBeyond needs no look at d.
  bool nonZero() const {
    return kind == kSigned ? i != 0 : kind == kUnsigned ? u != 0 : kind == kBeyond || d != 0;
  }
};

// The value of a numeric or boolean VARIANT; false for others.
bool numericValue(const VARIANT& v, Number& out) {
  switch (v.vt) {
    case VT_EMPTY: out = Number::Signed(0); return true;
    case VT_I1: out = Number::Signed(v.cVal); return true;
    case VT_UI1: out = Number::Unsigned(v.bVal); return true;
    case VT_I2: out = Number::Signed(v.iVal); return true;
    case VT_UI2: out = Number::Unsigned(v.uiVal); return true;
    case VT_I4: case VT_INT: out = Number::Signed(v.lVal); return true;
    case VT_UI4: case VT_UINT: out = Number::Unsigned(v.ulVal); return true;
    case VT_I8: out = Number::Signed(v.llVal); return true;
    case VT_UI8: out = Number::Unsigned(v.ullVal); return true;
    case VT_R4: out = Number::Real(v.fltVal); return true;
    case VT_R8: case VT_DATE: out = Number::Real(v.dblVal); return true;
    // Any non-zero boolVal counts as -1, not just VARIANT_TRUE.
    case VT_BOOL: out = Number::Signed(v.boolVal != 0 ? -1 : 0); return true;
    default: return false;
  }
}

// A text of digits with an optional sign as the integer it spells; false
// when it spells none in 64 bits.
bool exactInteger(const char* begin, const char* end, Number& out) {
  const bool negative = *begin == '-';
  const char* digits = *begin == '-' || *begin == '+' ? begin + 1 : begin;
  // A sign alone spells no number.
  if (digits == end) return false;
  // By hand rather than std::from_chars, whose digit table is a unique
  // symbol (see decimal() below).
  std::uint64_t magnitude = 0;
  for (const char* p = digits; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // Asks whether the next step would overflow before taking it. The maximum is
    // 18446744073709551615, so after 1844674407370955161 a digit 5 is accepted and a 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) {
    // Unsigned, so that texts from 2^63 up to 2^64 - 1 are still held exactly.
    out = Number::Unsigned(magnitude);
    return true;
  }
  // 2^63, the magnitude of the smallest 64-bit integer. It has no positive counterpart in int64,
  // so the line below answers the minimum directly instead of negating.
  const auto least = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > least) return false;
  out = Number::Signed(magnitude == least ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude));
  return true;
}

// Once exactInteger has refused a text, this tells an integer too long for 64 bits from a real
// such as 1.5 or 1e3.
bool integerText(const char* begin, const char* end) {
  if (begin != end && (*begin == '-' || *begin == '+')) ++begin;
  return begin != end && std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal text; anything but blanks around one number is refused. An
// integer is read exactly when it fits in 64 bits.
bool parseNumber(BSTR text, Number& out) {
  const std::uint32_t n = SysStringLen(text);
  std::string ascii;
  ascii.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Checked before narrowing, which would otherwise turn U+0131 into the digit 1.
    if (text[i] > 0x7F) return false;
    ascii.push_back(static_cast<char>(text[i]));
  }
  const char* begin = ascii.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // strtod would also take hex, inf and nan, which are no decimal numbers.
  for (const char* p = begin; *p != 0; ++p)
    if (!(std::strchr("0123456789+-.eE \t", *p))) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  // No number at the start leaves end at begin; ERANGE refuses values a double cannot hold, such
  // as 1e400.
  if (end == begin || errno == ERANGE) return false;
  // Remembered before the blanks are skipped, because the integer checks below accept nothing
  // after the last digit.
  const char* number_end = end;
  while (*end == ' ' || *end == '\t') ++end;
  // Refuses leftovers such as the second number in "1 2".
  if (*end != 0) return false;
  // Tried before the double is used: 9007199254740993 would come out of strtod as
  // 9007199254740992.
  if (exactInteger(begin, number_end, out)) return true;
  out = {integerText(begin, number_end) ? Number::kBeyond : Number::kReal, 0, 0, value};
  return true;
}

// Integers are compared as integers; a real is rounded (half to even) and
// must lie in [least, 2^digits), both ends exact in a double.
template <typename T>
bool fitInteger(const Number& n, T& out) {
  switch (n.kind) {
    case Number::kSigned:
      // in_range compares by value across signedness, so -1 fits no unsigned type and 300 fits no
      // 8-bit one.
      if (!std::in_range<T>(n.i)) return false;
      out = static_cast<T>(n.i);
      return true;
    case Number::kUnsigned:
      if (!std::in_range<T>(n.u)) return false;
      out = static_cast<T>(n.u);
      return true;
    // The stored double may have been rounded into range: -9223372036854775809 is kept as -2^63,
    // which would pass the test below for a 64-bit integer.
    case Number::kBeyond: return false;
    case Number::kReal: break;
  }
  const double r = std::nearbyint(n.d);
  // digits leaves out the sign bit, so an int8 gets 2^7 and the range [-128, 128): 127.4 rounds to
  // 127 and fits, 127.5 rounds to 128 and does not.
  const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
  const double least = std::is_signed_v<T> ? -above : 0.0;
  // Phrased as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(r >= least && r < above)) return false;
  out = static_cast<T>(r);
  return true;
}

// snprintf rather than std::to_string: the latter's digit table is a unique
// symbol that would keep every server library linking this code loaded.
std::string decimal(std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters and a NUL.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
  return buffer;
}

std::string decimalUnsigned(std::uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
  return buffer;
}

// Widens each char to one unit, which is right for ASCII only; toText passes it nothing else.
BSTR textOf(const std::string& ascii) {
  std::u16string units(ascii.begin(), ascii.end());
  return SysAllocStringLen(units.data(), static_cast<std::uint32_t>(units.size()));
}

HRESULT toText(const VARIANT& src, VARIANT& out) {
  if (src.vt == VT_BSTR) {
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
    return out.bstrVal == nullptr && src.bstrVal != nullptr ? E_OUTOFMEMORY : S_OK;
  }
  std::string text;
  switch (src.vt) {
    case VT_EMPTY: break;
    case VT_BOOL: text = src.boolVal != 0 ? "True" : "False"; break;
    case VT_I1: text = decimal(src.cVal); break;
    case VT_UI1: text = decimalUnsigned(src.bVal); break;
    case VT_I2: text = decimal(src.iVal); break;
    case VT_UI2: text = decimalUnsigned(src.uiVal); break;
    case VT_I4: case VT_INT: text = decimal(src.lVal); break;
    case VT_UI4: case VT_UINT: text = decimalUnsigned(src.ulVal); break;
    case VT_I8: text = decimal(src.llVal); break;
    case VT_UI8: text = decimalUnsigned(src.ullVal); break;
    case VT_R4: case VT_R8: {
      char buffer[40];
      // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 reads 0.3, where
      // seventeen would show 0.30000000000000004.
      std::snprintf(buffer, sizeof buffer, "%.15g", src.vt == VT_R4 ? src.fltVal : src.dblVal);
      text = buffer;
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  out.vt = VT_BSTR;
  out.bstrVal = textOf(text);
  return out.bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT toNumber(const Number& value, VARTYPE vt, VARIANT& out) {
  bool ok = true;
  switch (vt) {
    case VT_I1: ok = fitInteger(value, out.cVal); break;
    case VT_UI1: ok = fitInteger(value, out.bVal); break;
    case VT_I2: ok = fitInteger(value, out.iVal); break;
    case VT_UI2: ok = fitInteger(value, out.uiVal); break;
    case VT_I4: case VT_INT: ok = fitInteger(value, out.lVal); break;
    case VT_UI4: case VT_UINT: ok = fitInteger(value, out.ulVal); break;
    case VT_I8: ok = fitInteger(value, out.llVal); break;
    case VT_UI8: ok = fitInteger(value, out.ullVal); break;
    case VT_R4:
      // Tested before the cast, which is undefined for a value out of range. Infinity and NaN fail
      // the comparison as well and end in DISP_E_OVERFLOW.
      ok = std::fabs(value.real()) <= std::numeric_limits<float>::max();
      out.fltVal = ok ? static_cast<float>(value.real()) : 0.0f;
      break;
    case VT_R8: out.dblVal = value.real(); break;
    case VT_BOOL: out.boolVal = value.nonZero() ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (!ok) return DISP_E_OVERFLOW;
  // The tag is set last, so after a failure out is still VT_EMPTY and the caller has nothing to
  // clear.
  out.vt = vt;
  return S_OK;
}

}  // namespace

// Overwrites without releasing, so it is meant for storage that holds no owned value; VariantClear
// is for the rest.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_POINTER;
  if (owning(v->vt)) {
    if ((v->vt & VT_ARRAY) != 0) {
      SafeArrayDestroy(v->parray);
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_UNKNOWN:
          if (v->punkVal != nullptr) v->punkVal->Release();
          break;
        case VT_DISPATCH:
          // IDispatch has IUnknown as its single base, so both pointers share one address and the
          // cast reaches the same Release slot.
          if (v->pdispVal != nullptr) reinterpret_cast<IUnknown*>(v->pdispVal)->Release();
          break;
        // Blob bytes must come from malloc, as they do in VariantCopy.
        case VT_BLOB: std::free(v->blob.pBlobData); break;
        default: break;
      }
    }
  }
  // Back to VT_EMPTY, so a second clear releases nothing twice.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  if (dest == src) return S_OK;
  // The plain copy is complete for scalars and VT_BYREF values; below, whatever src owns is
  // duplicated or gains a reference.
  VARIANT copy = *src;
  if (owning(src->vt)) {
    if ((src->vt & VT_ARRAY) != 0) {
      copy.parray = nullptr;
      if (src->parray != nullptr) {
        const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (src->vt) {
        case VT_BSTR:
          if (src->bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
          }
          break;
        case VT_UNKNOWN:
          if (src->punkVal != nullptr) src->punkVal->AddRef();
          break;
        case VT_DISPATCH:
          if (src->pdispVal != nullptr) reinterpret_cast<IUnknown*>(src->pdispVal)->AddRef();
          break;
        case VT_BLOB:
          // Reset first, so that a blob of size 0 does not share a pointer both values would later
          // free.
          copy.blob.pBlobData = nullptr;
          if (src->blob.cbSize > 0) {
            copy.blob.pBlobData = static_cast<std::uint8_t*>(std::malloc(src->blob.cbSize));
            if (copy.blob.pBlobData == nullptr) return E_OUTOFMEMORY;
            std::memcpy(copy.blob.pBlobData, src->blob.pBlobData, src->blob.cbSize);
          }
          break;
        default: break;
      }
    }
  }
  // Done after the copy is complete, which also lets src be an element of the array that dest is
  // about to release.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t /*flags*/,
                          VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  if (src->vt == vt) {
    if (dest == src) return S_OK;
    return VariantCopy(dest, src);
  }
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = S_OK;
  if (vt == VT_BSTR) {
    hr = toText(*src, out);
  } else {
    Number value;
    if (src->vt == VT_BSTR) {
      if (!parseNumber(src->bstrVal, value)) return DISP_E_TYPEMISMATCH;
    } else if (!numericValue(*src, value)) {
      return DISP_E_TYPEMISMATCH;
    }
    // For the text "300" and VT_UI1, value holds an unsigned 300, fitInteger refuses it, and the
    // answer is DISP_E_OVERFLOW with dest unchanged.
    hr = toNumber(value, vt, out);
  }
  if (FAILED(hr)) return hr;
  // src is read no more, so dest may be src.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}
