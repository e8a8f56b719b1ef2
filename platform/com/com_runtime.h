#pragma once
// In-process object creation. Classes are found in a registry file, a text
// file named by the environment variable SONARO_COM_REGISTRY, whose lines
// are
//   progid <ProgID> <CLSID>
//   server <CLSID> <path of the shared library>
// ('#' starts a comment line). A server library exports
//   HRESULT DllGetClassObject(REFCLSID, REFIID, void**)
//   HRESULT DllCanUnloadNow()
// and optionally DllRegisterServer, DllInstall and string resources (below).
// Libraries stay loaded until CoFreeUnusedLibraries finds them unused.

#include <cstdint>

#include "platform/com/com_bstr.h"
#include "platform/com/com_unknown.h"

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr HRESULT CO_E_CLASSSTRING = com::detail::code(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = com::detail::code(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = com::detail::code(0x800401F9u);

// Counts per thread: S_OK for the first call on a thread, S_FALSE after.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// CO_E_CLASSSTRING for a ProgID the registry does not name.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// Only in-process servers exist: `context` must include
// CLSCTX_INPROC_SERVER. REGDB_E_CLASSNOTREG for a class without a server
// line, CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when its library does not load or
// lacks DllGetClassObject.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context, REFIID riid,
                         void** object);
// Unloads the server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// A library loaded for inspection; null when it does not load. The caller
// frees it with CoFreeLibrary; `autoFree` is accepted for the callers'
// sake and changes nothing.
void* CoLoadLibrary(LPCOLESTR path, bool autoFree);
void CoFreeLibrary(void* library);
// An entry point of such a library, or null.
void* CoGetProcAddress(void* library, const char* name);

// String resources of a library: it exports
//   const char16_t* ComStringResource(std::uint32_t id)
// answering null for an id it does not have. Copies at most size - 1 units
// and a NUL into buffer; answers the units copied (0 when there is none).
int LoadStringResource(void* library, std::uint32_t id, OLECHAR* buffer, int size);
