#pragma once
// Conversion between JSON values and the add-in value record. The values come
// from the platform and from add-ins, so both directions check what they read.
//
// A conversion that returns false or throws leaves its output as it was.
// Texts and blocks placed in a record come from the C heap; clearNative frees
// them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/add_in_interfaces.h"

namespace tessaly {

// Throws conversion_error for an integer outside 32 bits, a malformed date or
// binary object; lib_exception for malformed UTF-8; std::bad_alloc.
bool toNative(const nlohmann::json& value, NativeValue& out);
// False for a type code with no JSON form. Throws conversion_error for a date
// whose fields are out of range, lib_exception for malformed UTF-16 or
// narrow text.
bool fromNative(const NativeValue& value, nlohmann::json& out);
// Frees what the record points to and leaves it empty; follows references
// once each, so a cycle ends.
void clearNative(NativeValue& value);

// Element i into record i while both have one; the records keep their count.
void arrayToNative(const nlohmann::json& array, std::vector<NativeValue>& records);
// One element per record; a record of no JSON form becomes {}. Throws as
// fromNative.
void nativeToArray(const NativeValue* records, std::size_t count, nlohmann::json& out);
// A JSON integer as 32 bits; conversion_error when it does not fit.
std::int32_t fitInt32(const nlohmann::json& value);
// A copy of an array; conversion_error for anything else.
nlohmann::json copyArray(const nlohmann::json& value);

// Malformed input raises lib_exception with utfcpp's text and code 0.
void utf8ToUtf16(std::string_view text, std::u16string& out);
// A null text or a length of 0 or less leaves out unchanged.
void utf16ToUtf8(const char16_t* text, std::int64_t length, std::string& out);
void utf16ToUtf8(std::u16string_view text, std::string& out);
// The narrow code page here is UTF-8: the text is checked, not recoded.
void ansiToUtf8(const char* text, std::string& out);

// Null counts as empty.
std::u16string textOrEmpty(const char16_t* text);
std::string utf8Of(const char16_t* text);

}  // namespace tessaly
