/*
 * Defines result codes as signed 32-bit numbers, so that the top bit of a code is its sign and one
 * comparison with zero tells failure from success.
 */
#pragma once
// COM result codes: negative values are failures.

#include <cstdint>

using HRESULT = std::int32_t;

namespace com::detail {
// The conversion wraps modulo 2^32: 0x80004005 becomes -2147467259.
constexpr HRESULT code(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
}  // namespace com::detail

inline constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED holds for it as well; code that needs a plain yes has to compare with
// S_OK.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = com::detail::code(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = com::detail::code(0x80004002u);
inline constexpr HRESULT E_POINTER = com::detail::code(0x80004003u);
inline constexpr HRESULT E_ABORT = com::detail::code(0x80004004u);
inline constexpr HRESULT E_FAIL = com::detail::code(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = com::detail::code(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = com::detail::code(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = com::detail::code(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = com::detail::code(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = com::detail::code(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = com::detail::code(0x80040154u);
inline constexpr HRESULT CO_E_OBJISREG = com::detail::code(0x800401FBu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
