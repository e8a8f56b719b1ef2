/*
 * Keeps a table of component classes by class identifier and makes their factories and objects on
 * request. Registration adds a row that points to the library's own entry and module record;
 * lookups search the rows, and getClassObject creates a factory through the entry and caches it
 * there. One mutex guards the table and the cached factories, and it is not recursive, so code
 * that runs under it must not call back into the registrar.
 */
#include "platform/korvel/core_class_registrar.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace core {

// Registration is nested rather than file-local: in a batched build this file
// is an included one, where a member of anonymous-namespace type draws a warning.
struct VORB_ClassRegistrar::Impl {
  // The identifier is copied, but entry and module belong to the library and must outlive the row.
  struct Registration {
    CLSID clsid;
    ClassEntry* entry;
    ModuleDescriptor* module;
  };

  mutable std::mutex mutex;
  std::vector<Registration> classes;  // few classes: a linear search is enough

  // The caller must hold the mutex, and the result is good only until the table changes, as a
  // vector may move its rows.
  const Registration* find(REFCLSID clsid) const {
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const Registration& r) { return r.clsid == clsid; });
    return it == classes.end() ? nullptr : &*it;
  }
};

VORB_ClassRegistrar::VORB_ClassRegistrar() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
VORB_ClassRegistrar::~VORB_ClassRegistrar() = default;

HRESULT VORB_ClassRegistrar::registerClass(ClassEntry& entry, ModuleDescriptor& module) {
  if (entry.atl.clsid == nullptr) return E_POINTER;
  std::lock_guard lock(impl_->mutex);
  // Search and insertion share one lock, so two threads cannot both register the same class.
  if (impl_->find(*entry.atl.clsid) != nullptr) return CO_E_OBJISREG;
  try {
    impl_->classes.push_back({*entry.atl.clsid, &entry, &module});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void VORB_ClassRegistrar::revokeClass(REFCLSID clsid, const ModuleDescriptor* module) {
  std::lock_guard lock(impl_->mutex);
  // The module must match too: a library refused with CO_E_OBJISREG cannot remove the other
  // library's class.
  std::erase_if(impl_->classes, [&](const Impl::Registration& r) {
    return r.clsid == clsid && r.module == module;
  });
}

bool VORB_ClassRegistrar::isRegistered(REFCLSID clsid) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->find(clsid) != nullptr;
}

std::vector<CLSID> VORB_ClassRegistrar::registeredClasses() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<CLSID> result;
  for (const Impl::Registration& r : impl_->classes) result.push_back(r.clsid);
  return result;
}

std::vector<CLSID> VORB_ClassRegistrar::classesImplementing(const GUID& category) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<CLSID> result;
  for (const Impl::Registration& r : impl_->classes) {
    if (r.entry->atl.category_map == nullptr) continue;
    for (const atl::CategoryMapEntry* c = r.entry->atl.category_map();
         c != nullptr && c->type != atl::kCategoryEnd; ++c) {
      if (c->type == atl::kCategoryImplemented && c->category != nullptr &&
          *c->category == category) {
        result.push_back(r.clsid);
        // A class is listed once even if its map repeats the category.
        break;
      }
    }
  }
  return result;
}

const ModuleDescriptor* VORB_ClassRegistrar::moduleOf(REFCLSID clsid) const {
  std::lock_guard lock(impl_->mutex);
  const Impl::Registration* r = impl_->find(clsid);
  return r == nullptr ? nullptr : r->module;
}

const ClassEntry* VORB_ClassRegistrar::entryOf(REFCLSID clsid) const {
  std::lock_guard lock(impl_->mutex);
  const Impl::Registration* r = impl_->find(clsid);
  return r == nullptr ? nullptr : r->entry;
}

HRESULT VORB_ClassRegistrar::getClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::lock_guard lock(impl_->mutex);
  const Impl::Registration* r = impl_->find(clsid);
  if (r == nullptr) return REGDB_E_CLASSNOTREG;
  atl::ObjectMapEntry& entry = r->entry->atl;
  if (entry.get_class_object == nullptr || entry.create_instance == nullptr) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (entry.cached_factory == nullptr) {
    void* factory = nullptr;
    // Runs under the mutex, so two threads asking at once share one factory. A failure leaves the
    // cache empty and the next call tries again.
    const HRESULT hr = entry.get_class_object(entry.create_instance, IUnknown::iid, &factory);
    if (FAILED(hr)) return hr;
    entry.cached_factory = static_cast<IUnknown*>(factory);
  }
  return entry.cached_factory->QueryInterface(riid, object);
}

HRESULT VORB_ClassRegistrar::createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid,
                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT hr = getClassObject(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // getClassObject has let go of the mutex by now, so the new object may use the registrar while
  // it is built.
  const HRESULT created = factory->CreateInstance(outer, riid, object);
  // Gives back this call's reference whether or not creation succeeded; the cache keeps its own.
  factory->Release();
  return created;
}

}  // namespace core
