#pragma once
// What the platform offers a process object: classes it creates by
// identifier, services it lends by identifier, and the names components
// hand it. The platform (a host program or a test) fills one table and
// installs it for the whole OS process; core::VORB_Process reaches it.
//
// Thread-safe: one mutex guards the table; creators run outside it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API PlatformServices {
 public:
  // Makes an object answering `riid` into *object (owned), or fails.
  using Creator = std::function<HRESULT(REFIID riid, void** object)>;

  PlatformServices();
  ~PlatformServices();
  PlatformServices(const PlatformServices&) = delete;
  PlatformServices& operator=(const PlatformServices&) = delete;

  // Replaces an earlier creator of the class.
  void addClass(REFCLSID clsid, Creator creator);
  // A class whose every creation answers this one object (a reference is
  // kept until the class is removed or the table destroyed).
  void addObject(REFCLSID clsid, IUnknown* object);
  void removeClass(REFCLSID clsid);
  // Lends `service` (the interface the identifier names) until removed;
  // the caller keeps it alive.
  void addService(const GUID& id, void* service);
  void removeService(const GUID& id);

  // True with an owned object in *object; false (and null) when the class
  // is unknown, its creator fails or throws.
  bool createObject(REFCLSID clsid, REFIID riid, void** object);
  // The lent service or null.
  void* service(const GUID& id) const;
  void noteName(const char* name);
  std::vector<std::string> notedNames() const;

  // The table the process objects use (null: none), and installing one;
  // install answers the previous table. The caller keeps it alive while
  // installed.
  static PlatformServices* current();
  static PlatformServices* install(PlatformServices* services);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Installs a table for a scope and puts the previous one back.
class ScopedPlatformServices {
 public:
  explicit ScopedPlatformServices(PlatformServices& services)
      : previous_(PlatformServices::install(&services)) {}
  ~ScopedPlatformServices() { PlatformServices::install(previous_); }
  ScopedPlatformServices(const ScopedPlatformServices&) = delete;
  ScopedPlatformServices& operator=(const ScopedPlatformServices&) = delete;

 private:
  PlatformServices* previous_;
};

}  // namespace core
