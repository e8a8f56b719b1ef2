/*
 * Turns JSON values into native records and back, and recodes text between UTF-8 and UTF-16 on the
 * way. toNative and fromNative choose a branch by the type of their input. Text and blocks going
 * into a record are copied to the C heap, where clearNative later frees them; going the other way,
 * the JSON gets copies and the record keeps its own. In the single-value conversions the steps
 * that can fail come before the output is written. None of them calls clearNative on the old
 * record, so a caller reusing one has to clear it first.
 */
#include "tessaly/native_value_convert.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>
#include <utf8cpp/utf8.h>

#include "tessaly/bin_value.h"
#include "tessaly/date_value.h"
#include "tessaly/lib_exception.h"

namespace tessaly {

namespace {

using nlohmann::json;

// calloc zeroes the block, so the extra elements behind the copied ones serve as terminator: 3
// units with extra 1 give 4 units, the last one 0. Extra also keeps the request above zero for
// empty input, where calloc may return null and look like a failure. The caller owns the block and
// must release it with free, not delete.
template <typename T>
T* heapCopy(const T* data, std::size_t count, std::size_t extra) {
  void* block = std::calloc(count + extra, sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  // The data pointer of an empty vector may be null, and memcpy must not be given null even for
  // zero bytes.
  if (count > 0) std::memcpy(block, data, count * sizeof(T));
  return static_cast<T*>(block);
}

// The record's length has 32 bits, so a larger block is refused rather than cut. The copy is made
// before out is reset because the allocation can throw; after it only plain assignments remain.
// The extra zero byte is not counted in length.
void setBlock(NativeValue& out, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw conversion_error();
  std::uint8_t* copy = heapCopy(bytes.data(), bytes.size(), 1);
  out = NativeValue{};
  out.type = kNativeBlob;
  out.value.block.bytes = copy;
  out.value.block.length = static_cast<std::uint32_t>(bytes.size());
}

void setDate(NativeValue& out, const DateValue& date) {
  // The record counts years from 1900; earlier ones cannot be told apart
  // from a wrong field in every reader. Fields out of range are refused
  // here, as toward COM add-ins, before they are shifted into the record.
  if (date.year < 1900 || !date.fieldsInRange()) throw conversion_error();
  NativeValue v{};
  v.type = kNativeDate;
  // Months count from 0 and years from 1900 in the record: 15 March 2024 is stored as day 15,
  // month 2, year 124. The last three fields stay 0, and fromNative does not read them.
  v.value.date = CalendarRecord{date.second, date.minute, date.hour, date.day, date.month - 1,
                                date.year - 1900, 0, 0, 0};
  out = v;
}

}  // namespace

// A JSON array falls to the default branch and returns false with out untouched; arrayToNative
// takes arrays, element by element.
bool toNative(const json& value, NativeValue& out) {
  switch (value.type()) {
    case json::value_t::null:
      out = NativeValue{};
      out.type = kNativeNull;
      return true;
    case json::value_t::boolean: {
      NativeValue v{};
      v.type = kNativeBool;
      v.value.boolean = value.get<bool>();
      out = v;
      return true;
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      // fitInt32 can throw, so the record is filled in v and assigned to out last. 2147483647
      // passes, 2147483648 raises conversion_error.
      NativeValue v{};
      v.type = kNativeI4;
      v.value.i32 = fitInt32(value);
      out = v;
      return true;
    }
    case json::value_t::number_float: {
      NativeValue v{};
      v.type = kNativeR8;
      v.value.f64 = value.get<double>();
      out = v;
      return true;
    }
    case json::value_t::string: {
      std::u16string wide;
      utf8ToUtf16(value.get_ref<const std::string&>(), wide);
      // One unit is held back for the terminator, so that length plus 1 still fits in 32 bits.
      if (wide.size() > std::numeric_limits<std::uint32_t>::max() - 1) throw conversion_error();
      char16_t* copy = heapCopy(wide.data(), wide.size(), 1);
      out = NativeValue{};
      out.type = kNativeWideText;
      out.value.wide.text = copy;
      // Counts UTF-16 units without the terminator; a character that needs a surrogate pair counts
      // as 2.
      out.value.wide.length = static_cast<std::uint32_t>(wide.size());
      return true;
    }
    case json::value_t::binary:
      setBlock(out, value.get_binary());
      return true;
    case json::value_t::object:
      // The counterpart of fromNative, which writes a kNativeEmpty record as {}.
      if (value.empty()) {
        out = NativeValue{};
        return true;
      }
      // The date key is tested before the binary key, so an object that has both becomes a date.
      if (value.contains("date")) {
        setDate(out, DateValue::fromJson(value));
        return true;
      }
      if (value.contains("binary")) {
        setBlock(out, BinValue::fromJson(value).bytes);
        return true;
      }
      return true;
    default:
      return false;
  }
}

bool fromNative(const NativeValue& value, json& out) {
  switch (value.type) {
    case kNativeEmpty:
      out = json::object();
      return true;
    case kNativeNull:
      out = nullptr;
      return true;
    case kNativeI4:
    case kNativeI4Alt:
      out = value.value.i32;
      return true;
    case kNativeUI4:
    case kNativeUI4Alt:
      out = value.value.u32;
      return true;
    case kNativeR4:
    case kNativeR8:
      out = value.value.f64;
      return true;
    case kNativeDate: {
      const CalendarRecord& c = value.value.date;
      // A date the platform cannot be given is refused like a COM add-in's:
      // the same field ranges the other directions check, as an error.
      if (c.year1900 > std::numeric_limits<std::int32_t>::max() - 1900 ||
          c.month0 == std::numeric_limits<std::int32_t>::max())
        throw conversion_error();
      // The check above keeps these additions from overflowing. A year1900 of 124 and a month0 of
      // 2 become 2024 and 3.
      const DateValue date(c.year1900 + 1900, c.month0 + 1, c.day, c.hour, c.minute, c.second);
      if (!date.fieldsInRange()) throw conversion_error();
      out = date.toJson();
      return true;
    }
    case kNativeNarrowText: {
      std::string text;
      ansiToUtf8(value.value.narrow.text != nullptr ? value.value.narrow.text : "", text);
      out = std::move(text);
      return true;
    }
    case kNativeBool:
      out = value.value.boolean;
      return true;
    case kNativeWideText: {
      std::string text;
      // A null text gives an empty string whatever the length says. Otherwise the length bounds
      // the read, not a terminator, so zero units inside the text are kept.
      if (value.value.wide.text != nullptr)
        utf16ToUtf8(value.value.wide.text, value.value.wide.length, text);
      out = std::move(text);
      return true;
    }
    case kNativeBlob: {
      const std::uint8_t* bytes = value.value.block.bytes;
      // A null pointer forces the length to 0, so the vector below is built from an empty range
      // even if the record claims more.
      const std::uint32_t length = bytes != nullptr ? value.value.block.length : 0;
      out = BinValue(std::vector<std::uint8_t>(bytes, bytes + length)).toJson();
      return true;
    }
    default:
      return false;
  }
}

// Follows kNativeRef links in a loop instead of by recursion, so a long chain does not use up the
// stack. Each record is compared with those already visited: a chain a -> b -> a ends when a comes
// up again.
void clearNative(NativeValue& value) {
  std::vector<const NativeValue*> seen;
  NativeValue* v = &value;
  while (v != nullptr) {
    for (const NativeValue* s : seen)
      if (s == v) return;
    seen.push_back(v);
    NativeValue* next = nullptr;
    switch (v->type) {
      case kNativeNarrowText:
      case kNativeWideText:
      case kNativeBlob:
        // The three forms share the pointer's place.
        if (v->value.block.bytes != nullptr) std::free(v->value.block.bytes);
        // With the pointer nulled, clearing the record a second time finds nothing to free.
        v->value.block.bytes = nullptr;
        v->value.block.length = 0;
        break;
      case kNativeRef:
        // The record referred to is cleared in place but not freed itself; only the text or block
        // it holds is.
        next = v->value.ref;
        break;
      default:
        break;
    }
    v = next;
  }
}

// Three elements for two records fill both and drop the third; one element for three records
// leaves the last two as they were. If an element throws, the records before it are already
// converted and still need clearing.
void arrayToNative(const json& array, std::vector<NativeValue>& records) {
  if (!array.is_array()) return;
  for (std::size_t i = 0; i < array.size() && i < records.size(); ++i)
    toNative(array[i], records[i]);
}

// Elements are gathered in a local array and moved out at the end, so a record that throws leaves
// out unchanged. Writing {} for a record without a JSON form keeps element i matched to record i.
void nativeToArray(const NativeValue* records, std::size_t count, json& out) {
  json array = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    json element;
    if (!fromNative(records[i], element)) element = json::object();
    array.push_back(std::move(element));
  }
  out = std::move(array);
}

// Refused on purpose, though keeping the low 32 bits is the looser rule:
// 4294967297 would reach the add-in as 1, a wrong value it cannot see.
std::int32_t fitInt32(const json& value) {
  // Unsigned values are compared as unsigned. Read as a signed 64-bit number, 18446744073709551615
  // would be -1 and pass the range check below.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw conversion_error();
    return static_cast<std::int32_t>(v);
  }
  const auto v = value.get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw conversion_error();
  return static_cast<std::int32_t>(v);
}

json copyArray(const json& value) {
  if (!value.is_array()) throw conversion_error();
  return value;
}

// The text is built in a local string, so a failure halfway leaves out as it was.
void utf8ToUtf16(std::string_view text, std::u16string& out) {
  std::u16string result;
  try {
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(result));
  } catch (const utf8::invalid_utf8&) {
    throw lib_exception("Invalid UTF-8", 0);
  } catch (const utf8::invalid_code_point&) {
    throw lib_exception("Invalid code point", 0);
  } catch (const utf8::not_enough_room&) {
    throw lib_exception("Not enough space", 0);
  }
  out = std::move(result);
}

void utf16ToUtf8(const char16_t* text, std::int64_t length, std::string& out) {
  if (text == nullptr || length <= 0) return;
  std::string result;
  try {
    utf8::utf16to8(text, text + length, std::back_inserter(result));
  } catch (const utf8::exception&) {
    throw lib_exception("Invalid UTF-16", 0);
  }
  out = std::move(result);
}

// The pointer overload returns without touching out when the length is 0, which here would keep
// old text, so an empty view clears it explicitly.
void utf16ToUtf8(std::u16string_view text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return;
  }
  utf16ToUtf8(text.data(), static_cast<std::int64_t>(text.size()), out);
}

// The text ends at its first zero byte, and out is assigned only after the whole of it has been
// checked.
void ansiToUtf8(const char* text, std::string& out) {
  if (text == nullptr) return;
  const std::string_view view(text);
  if (!utf8::is_valid(view.begin(), view.end())) throw lib_exception("Invalid UTF-8", 0);
  out.assign(view);
}

std::u16string textOrEmpty(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

std::string utf8Of(const char16_t* text) {
  std::string out;
  utf16ToUtf8(textOrEmpty(text), out);
  return out;
}

}  // namespace tessaly
