/*
 * Holds the platform's table of class creators, lent services and noted names, and the
 * process-wide pointer to the installed table. Lookups are linear searches by identifier under the
 * table's mutex. createObject takes only a share of the creator under the lock and runs it after
 * unlocking, so a creator may call back into the table.
 */
#include "platform/korvel/core_platform_services.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace core {

namespace {
std::atomic<PlatformServices*> installed{nullptr};

template <class T>
auto find_id(T& entries, const GUID& id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& e) { return e.id == id; });
}
}  // namespace

struct PlatformServices::Impl {
  struct ClassEntry {
    CLSID id;
    std::shared_ptr<Creator> creator;  // shared: it runs outside the lock
  };
  struct ServiceEntry {
    GUID id;
    void* service;
  };
  mutable std::mutex mutex;
  std::vector<ClassEntry> classes;
  std::vector<ServiceEntry> services;
  std::vector<std::string> names;
};

PlatformServices::PlatformServices() : impl_(std::make_unique<Impl>()) {}
PlatformServices::~PlatformServices() {
  PlatformServices* self = this;
  // Uninstalls this table only if it is still the installed one; another table stays. The exchange
  // overwrites its first argument on failure, hence the local copy of this.
  installed.compare_exchange_strong(self, nullptr);
}

void PlatformServices::addClass(REFCLSID clsid, Creator creator) {
  auto shared = std::make_shared<Creator>(std::move(creator));
  std::lock_guard lock(impl_->mutex);
  auto it = find_id(impl_->classes, clsid);
  if (it != impl_->classes.end()) {
    it->creator = std::move(shared);
  } else {
    impl_->classes.push_back({clsid, std::move(shared)});
  }
}

void PlatformServices::addObject(REFCLSID clsid, IUnknown* object) {
  atl::CComPtr<IUnknown> kept(object);
  // The captured pointer holds the reference, so it lasts as long as the creator does. A null
  // object gives a class whose creation always fails.
  addClass(clsid, [kept](REFIID riid, void** out) {
    return kept ? kept->QueryInterface(riid, out) : E_NOINTERFACE;
  });
}

void PlatformServices::removeClass(REFCLSID clsid) {
  // Declared before the lock, so destroyed after it. Dropping the creator can release an object
  // whose destructor calls this table, and the mutex is not recursive.
  std::shared_ptr<Creator> dropped;  // released outside the lock
  std::lock_guard lock(impl_->mutex);
  auto it = find_id(impl_->classes, clsid);
  if (it == impl_->classes.end()) return;
  dropped = std::move(it->creator);
  impl_->classes.erase(it);
}

void PlatformServices::addService(const GUID& id, void* service) {
  std::lock_guard lock(impl_->mutex);
  auto it = find_id(impl_->services, id);
  if (it != impl_->services.end()) {
    it->service = service;
  } else {
    impl_->services.push_back({id, service});
  }
}

void PlatformServices::removeService(const GUID& id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->services, [&](const Impl::ServiceEntry& e) { return e.id == id; });
}

bool PlatformServices::createObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  std::shared_ptr<Creator> creator;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = find_id(impl_->classes, clsid);
    if (it == impl_->classes.end()) return false;
    // The extra share keeps the creator alive if another thread removes or replaces the class
    // while it runs.
    creator = it->creator;
  }
  try {
    const HRESULT hr = (*creator)(riid, object);
    // Success with a null object counts as a failure.
    if (SUCCEEDED(hr) && *object != nullptr) return true;
  } catch (...) {
  }
  *object = nullptr;
  return false;
}

void* PlatformServices::service(const GUID& id) const {
  std::lock_guard lock(impl_->mutex);
  auto it = find_id(impl_->services, id);
  return it == impl_->services.end() ? nullptr : it->service;
}

void PlatformServices::noteName(const char* name) {
  std::lock_guard lock(impl_->mutex);
  // A null name is noted as "", and repeated names are kept.
  impl_->names.emplace_back(name == nullptr ? "" : name);
}

std::vector<std::string> PlatformServices::notedNames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->names;
}

PlatformServices* PlatformServices::current() { return installed.load(std::memory_order_acquire); }

PlatformServices* PlatformServices::install(PlatformServices* services) {
  // Swaps in one step, so the caller gets exactly the table it displaced and can put it back
  // later.
  return installed.exchange(services, std::memory_order_acq_rel);
}

}  // namespace core
