#pragma once
// The class factory every class entry uses: it forwards creation to the
// class's instance creator and locks the module on request.

#include <new>

#include "platform/com/atl_com_object.h"
#include "platform/com/atl_object_map.h"

namespace atl {

class CComClassFactory : public CComObjectRoot, public IClassFactory {
 public:
  using interfaces = interface_list<IClassFactory>;
  static constexpr Aggregation aggregation = Aggregation::kRefused;

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    return creator_(outer, riid, object);
  }

  HRESULT LockServer(bool lock) override {
    if (lock) {
      this_module().Lock();
    } else {
      this_module().Unlock();
    }
    return S_OK;
  }

  // An atl::FactoryCreator: E_POINTER for a null `object`, E_OUTOFMEMORY
  // when the factory cannot be allocated, else the factory's query result.
  static HRESULT CreateFactory(InstanceCreator creator, REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto* factory = new (std::nothrow) CComObjectCached<CComClassFactory>();
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->creator_ = creator;
    const HRESULT hr = factory->QueryInterface(riid, object);
    if (FAILED(hr)) delete factory;
    return hr;
  }

 private:
  InstanceCreator creator_ = nullptr;
};

}  // namespace atl
