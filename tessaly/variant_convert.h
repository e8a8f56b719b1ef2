#pragma once
// Conversion between JSON values and the automation values of COM add-ins.
// Both directions read what add-ins and the platform send, so both check it.
//
// A conversion that returns false or throws leaves its output as it was; one
// that succeeds clears what the output VARIANT held (it must be initialised).

#include <nlohmann/json_fwd.hpp>

#include "platform/com/com_safearray.h"

namespace tessaly {

// Throws conversion_error for an integer outside 32 bits or a malformed date
// or binary object, lib_exception with code E_FAIL for a date the automation
// form cannot hold here (before 1970 or fields out of range), lib_exception
// for malformed UTF-8, lib_exception with E_OUTOFMEMORY when a BSTR cannot be
// allocated.
bool toVariant(const nlohmann::json& value, VARIANT& out);
// Throws lib_exception for malformed UTF-16 and, with E_FAIL, for a date
// between 1900 and 1969 or outside the automation range.
bool fromVariant(const VARIANT& value, nlohmann::json& out);

// False for an array whose last index (lower bound + count - 1) falls
// outside 32 bits: only a record made by hand can say so.
bool arrayIndicesFit(const SAFEARRAY* array);

// Element i into element i while both have one. Both throw conversion_error
// for an array whose indices do not fit 32 bits.
void arrayToSafeArray(const nlohmann::json& array, SAFEARRAY* target);
// One element per array element; one that does not convert becomes {}.
void safeArrayToArray(const SAFEARRAY* source, nlohmann::json& out);

}  // namespace tessaly
