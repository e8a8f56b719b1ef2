/*
 * Turns a ProgID into a CLSID and a CLSID into a live object, by reading the registry file and
 * calling into shared libraries through dlopen and dlsym. Both lookups go through registryLookup,
 * which reads the file afresh on each call. CoCreateInstance records the libraries it loads in one
 * process-wide list guarded by a recursive lock, and CoFreeUnusedLibraries walks that list to
 * close the ones that agree. Libraries opened with CoLoadLibrary stay out of the list and are the
 * caller's to close.
 */
#include "platform/com/com_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();
using StringResourceFn = const char16_t* (*)(std::uint32_t);

// Used by CoInitialize and CoUninitialize alone; creating objects does not consult it.
thread_local int initialisations = 0;

// Each entry stands for one dlopen reference, given back by the dlclose in CoFreeUnusedLibraries.
struct Loaded {
  std::string path;
  void* handle;
  bool autoFree;  // may go when its DllCanUnloadNow says so
};

// Held while a server is asked for an object, so that no library is
// unloaded between finding its entry and its object holding a lock on it.
// Recursive: a server may create further objects while creating one.
std::recursive_mutex& librariesLock() {
  static std::recursive_mutex lock;
  return lock;
}

// To be touched only while librariesLock is held.
std::vector<Loaded>& libraries() {
  static std::vector<Loaded> loaded;
  return loaded;
}

// Only ASCII ProgIDs are registered; anything else finds nothing.
std::optional<std::string> asciiOf(LPCOLESTR text) {
  std::string out;
  for (; *text != 0; ++text) {
    if (*text > 0x7F) return std::nullopt;
    out.push_back(static_cast<char>(*text));
  }
  return out;
}

std::string utf8Of(LPCOLESTR text) {
  std::string out;
  for (; *text != 0; ++text) {
    char32_t c = *text;
    // Reading text[1] stays in bounds because *text is not the NUL; at the end of the text it is
    // the NUL, which fails the range test.
    if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The rest of the first line whose first word is `kind` and whose second
// word `matches`.
template <typename Match>
std::optional<std::string> registryLookup(const std::string& kind, Match matches) {
  const char* file = std::getenv("SONARO_COM_REGISTRY");
  if (file == nullptr || *file == 0) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first, second;
    if (!(words >> first >> second) || first != kind || !matches(second)) continue;
    std::string rest;
    // Taken whole rather than as a word, so that a library path may contain blanks.
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
    // A key without a value does not end the search; a later line may still supply one.
    if (rest.empty()) continue;
    return rest;
  }
  return std::nullopt;
}

// Loads (or finds loaded) a server library. Called under the lock.
void* serverLibrary(const std::string& path) {
  for (const Loaded& l : libraries())
    if (l.path == path) return l.handle;
  // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a later
  // call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards, since
  // servers all export the same entry names.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  libraries().push_back({path, handle, true});
  return handle;
}

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return initialisations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (initialisations > 0) --initialisations;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::optional<std::string> name = asciiOf(progId);
  if (!name || name->empty()) return CO_E_CLASSSTRING;
  // ProgIDs must match exactly, upper and lower case included.
  const std::optional<std::string> text = registryLookup("progid", [&](const std::string& word) { return word == *name; });
  if (!text) return CO_E_CLASSSTRING;
  const std::optional<GUID> parsed = com::parse_guid(*text);
  // A malformed CLSID in the registry answers like a missing line, and *clsid is left untouched.
  if (!parsed) return CO_E_CLASSSTRING;
  *clsid = *parsed;
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context, REFIID riid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  const std::optional<std::string> path = registryLookup("server", [&](const std::string& word) {
    // Either case of hex digits names the same class.
    const std::optional<GUID> listed = com::parse_guid(word);
    return listed && *listed == clsid;
  });
  if (!path) return REGDB_E_CLASSNOTREG;
  std::lock_guard<std::recursive_mutex> hold(librariesLock());
  void* handle = serverLibrary(*path);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory was needed for this one call, so its reference is dropped whether or not creation
  // worked.
  factory->Release();
  // Callers may rely on a non-null *object after success, so a server that claims success without
  // one is reported as an error.
  if (SUCCEEDED(hr) && *object == nullptr) hr = E_UNEXPECTED;
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::recursive_mutex> hold(librariesLock());
  auto& loaded = libraries();
  for (auto it = loaded.begin(); it != loaded.end();) {
    auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(it->handle, "DllCanUnloadNow"));
    // A library that does not export DllCanUnloadNow cannot be asked, so it stays loaded.
    if (it->autoFree && canUnload != nullptr && canUnload() == S_OK) {
      dlclose(it->handle);
      // erase answers the entry after the removed one, so only the other branch advances.
      it = loaded.erase(it);
    } else {
      ++it;
    }
  }
}

void* CoLoadLibrary(LPCOLESTR path, bool /*autoFree*/) {
  if (path == nullptr || *path == 0) return nullptr;
  return dlopen(utf8Of(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void CoFreeLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

void* CoGetProcAddress(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

int LoadStringResource(void* library, std::uint32_t id, OLECHAR* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Set before the lookup, so that the 0 answers below leave an empty string in the buffer.
  buffer[0] = 0;
  auto resource = reinterpret_cast<StringResourceFn>(CoGetProcAddress(library, "ComStringResource"));
  if (resource == nullptr) return 0;
  const char16_t* text = resource(id);
  if (text == nullptr) return 0;
  int n = 0;
  // One unit is kept back for the NUL: with size 4, "abcdef" is cut to "abc" and the answer is 3.
  while (n < size - 1 && text[n] != 0) {
    buffer[n] = text[n];
    ++n;
  }
  buffer[n] = 0;
  return n;
}
