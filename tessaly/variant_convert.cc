/*
 * Converts single JSON values to VARIANTs and back, and carries whole arrays across by running the
 * same single-value conversion on each element. A new value is complete before the output changes,
 * so an exception on the way leaves a single output value as it was. Dates pass through local
 * calendar time in both directions, which ties the result to the system's time zone. BSTR and blob
 * memory allocated here goes with the VARIANT to whoever clears it.
 */
#include "tessaly/variant_convert.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaly/bin_value.h"
#include "tessaly/date_value.h"
#include "tessaly/lib_exception.h"
#include "tessaly/native_value_convert.h"

namespace tessaly {

namespace {

using nlohmann::json;

// A VT_VARIANT may point at another; a chain this long is a cycle.
constexpr int kMaxVariantChain = 64;

lib_exception dateError() { return lib_exception("Invalid date", E_FAIL); }

// Calendar fields read as local time, daylight saving as the system says;
// false when they name no point in time.
bool localTime(int year, int month, int day, int hour, int minute, int second, std::time_t& t) {
  // std::tm counts years from 1900 and months from 0, so 5 March 2024 goes in as 124, 2, 5.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  // -1 is also the second before 1970 UTC; only a success sets the weekday.
  fields.tm_wday = -1;
  t = std::mktime(&fields);
  return t != static_cast<std::time_t>(-1) || fields.tm_wday != -1;
}

// Local calendar fields through a point in time, as the platform reads them.
DATE dateOf(const DateValue& d) {
  // The range check comes before mktime, which would not refuse hour 25 but carry it into 1
  // o'clock of the next day.
  if (d.year < 1970 || !d.fieldsInRange()) throw dateError();
  std::time_t t = 0;
  std::tm local{};
  if (!localTime(d.year, d.month, d.day, d.hour, d.minute, d.second, t) ||
      localtime_r(&t, &local) == nullptr)
    throw dateError();
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
  st.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
  st.wDay = static_cast<std::uint16_t>(local.tm_mday);
  st.wHour = static_cast<std::uint16_t>(local.tm_hour);
  st.wMinute = static_cast<std::uint16_t>(local.tm_min);
  st.wSecond = static_cast<std::uint16_t>(local.tm_sec);
  DATE date = 0;
  // The year is tested as an int because the cast to 16 bits above would turn 67536 into 2000.
  if (local.tm_year + 1900 > 9999 || !SystemTimeToVariantTime(st, &date)) throw dateError();
  return date;
}

DateValue dateValueOf(DATE date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) throw dateError();
  std::time_t t = 0;
  bool known = true;
  // A year up to 1899, as in DATE 0 (30 December 1899), skips this block and keeps t at 0, so it
  // reads as the start of 1970 UTC in local time.
  if (st.wYear > 1899) {
    if (st.wYear < 1970) throw dateError();
    known = localTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, t);
  }
  std::tm local{};
  // A time that cannot be resolved does not throw: the zeroed fields give year 1900, month 1, day
  // 0.
  if (!known || localtime_r(&t, &local) == nullptr) local = std::tm{};
  return DateValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

// The copy is shallow: out takes over any BSTR or blob in value, so the caller must not clear
// value afterwards.
void replaceVariant(VARIANT& out, const VARIANT& value) {
  VariantClear(&out);
  out = value;
}

BSTR bstrOf(const std::string& utf8) {
  std::u16string wide;
  utf8ToUtf16(utf8, wide);
  // A null BSTR stands for the empty string, so nothing is allocated for it.
  if (wide.empty()) return nullptr;
  // The limit keeps the byte length, two per UTF-16 unit, well inside 32 bits.
  if (wide.size() > std::numeric_limits<std::uint32_t>::max() / 4) throw conversion_error();
  BSTR b = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
  if (b == nullptr) throw lib_exception("Out of memory", E_OUTOFMEMORY);
  return b;
}

void setBlob(VARIANT& out, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw conversion_error();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BLOB;
  v.blob.cbSize = static_cast<std::uint32_t>(bytes.size());
  v.blob.pBlobData = nullptr;
  // Empty input stays a VT_BLOB with size 0 and a null pointer.
  if (!bytes.empty()) {
    v.blob.pBlobData = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (v.blob.pBlobData == nullptr) throw std::bad_alloc();
    std::memcpy(v.blob.pBlobData, bytes.data(), bytes.size());
  }
  replaceVariant(out, v);
}

bool fromVariantChain(const VARIANT& value, json& out, int depth) {
  switch (value.vt) {
    case VT_EMPTY: out = json::object(); return true;
    case VT_NULL: out = nullptr; return true;
    case VT_I4: out = value.lVal; return true;
    case VT_R4: out = static_cast<double>(value.fltVal); return true;
    case VT_R8: out = value.dblVal; return true;
    case VT_I1: out = static_cast<std::int32_t>(value.cVal); return true;
    case VT_UI4: out = value.ulVal; return true;
    case VT_I8: out = value.llVal; return true;
    case VT_BSTR: {
      std::string text;
      // The length comes from the BSTR, not from a terminator, so embedded zero characters survive
      // and a null BSTR gives "".
      utf16ToUtf8(value.bstrVal, SysStringLen(value.bstrVal), text);
      out = std::move(text);
      return true;
    }
    // COM writes true as -1, hence the test against 0 rather than 1.
    case VT_BOOL: out = value.boolVal != 0; return true;
    case VT_VARIANT:
      // Depth starts at 0, so 64 links are followed and a 65th is refused.
      if (value.pvarVal == nullptr || depth >= kMaxVariantChain) return false;
      return fromVariantChain(*value.pvarVal, out, depth + 1);
    case VT_DATE: out = dateValueOf(value.date).toJson(); return true;
    default: return false;
  }
}

}  // namespace

bool toVariant(const json& value, VARIANT& out) {
  VARIANT v;
  VariantInit(&v);
  switch (value.type()) {
    case json::value_t::null:
      v.vt = VT_NULL;
      break;
    case json::value_t::boolean:
      // Booleans travel as VT_I4, so true comes back from fromVariant as the number 1.
      v.vt = VT_I4;
      v.lVal = value.get<bool>() ? 1 : 0;
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      v.vt = VT_I4;
      v.lVal = fitInt32(value);
      break;
    case json::value_t::number_float:
      v.vt = VT_R8;
      v.dblVal = value.get<double>();
      break;
    case json::value_t::string:
      v.vt = VT_BSTR;
      v.bstrVal = bstrOf(value.get_ref<const std::string&>());
      break;
    case json::value_t::object:
      // An empty object leaves v as VT_EMPTY, the type fromVariant reads back as {}.
      if (value.empty()) break;
      if (value.contains("date")) {
        v.vt = VT_DATE;
        v.date = dateOf(DateValue::fromJson(value));
        break;
      }
      if (value.contains("binary")) {
        // setBlob replaces out itself, so this case returns without reaching the shared
        // replacement below.
        setBlob(out, BinValue::fromJson(value).bytes);
        return true;
      }
      return true;
    default:
      return false;
  }
  replaceVariant(out, v);
  return true;
}

bool fromVariant(const VARIANT& value, json& out) { return fromVariantChain(value, out, 0); }

bool arrayIndicesFit(const SAFEARRAY* array) {
  std::int32_t upper = 0;
  return array == nullptr || SUCCEEDED(SafeArrayGetUBound(array, 1, &upper));
}

void arrayToSafeArray(const json& array, SAFEARRAY* target) {
  if (!array.is_array() || target == nullptr) return;
  if (!arrayIndicesFit(target)) throw conversion_error();
  const std::int32_t lower = target->rgsabound[0].lLbound;
  for (std::size_t i = 0; i < array.size() && i < target->rgsabound[0].cElements; ++i) {
    VARIANT v;
    VariantInit(&v);
    try {
      if (toVariant(array[i], v)) {
        // The sum is taken in 64 bits; with lower bound -5, element 2 goes to index -3. The check
        // above ensures that the cast back fits.
        const auto index = static_cast<std::int32_t>(lower + static_cast<std::int64_t>(i));
        const HRESULT hr = SafeArrayPutElement(target, &index, &v);
        if (FAILED(hr)) throw lib_exception("Out of memory", hr);
      }
    } catch (...) {
      VariantClear(&v);
      throw;
    }
    // SafeArrayPutElement stores a copy, so v still owns its contents and is cleared on both
    // paths.
    VariantClear(&v);
  }
}

void safeArrayToArray(const SAFEARRAY* source, json& out) {
  json array = json::array();
  if (source != nullptr) {
    if (!arrayIndicesFit(source)) throw conversion_error();
    const std::int32_t lower = source->rgsabound[0].lLbound;
    for (std::uint32_t i = 0; i < source->rgsabound[0].cElements; ++i) {
      const auto index = static_cast<std::int32_t>(lower + static_cast<std::int64_t>(i));
      VARIANT v;
      json element = json::object();
      if (SUCCEEDED(SafeArrayGetElement(source, &index, &v))) {
        try {
          // Only a false return becomes {}, which keeps later elements at their positions; an
          // exception, say for a date in 1950, ends the whole conversion with out unchanged.
          if (!fromVariant(v, element)) element = json::object();
        } catch (...) {
          VariantClear(&v);
          throw;
        }
        VariantClear(&v);
      }
      array.push_back(std::move(element));
    }
  }
  out = std::move(array);
}

}  // namespace tessaly
