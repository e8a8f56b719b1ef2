#pragma once
// Length-prefixed UTF-16 strings: a 4-byte byte count sits before the first
// unit and a NUL after the last, so a BSTR reads as a C string too. A null
// BSTR is the empty string. Blocks come from the C heap, so any binary of the
// process may free what another allocated.

#include <cstdint>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Null for a null text or when memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// `length` units copied from `text` (or zeroed when text is null).
BSTR SysAllocStringLen(LPCOLESTR text, std::uint32_t length);
void SysFreeString(BSTR text);
// Units, terminator not counted; 0 for null.
std::uint32_t SysStringLen(BSTR text);
std::uint32_t SysStringByteLen(BSTR text);
