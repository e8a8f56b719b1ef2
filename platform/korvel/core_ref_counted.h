#pragma once
// A reference-counted in-process object with one interface I (plus
// IUnknown): the platform side's objects and test objects are written as
//   class Store : public core::RefCounted<ISettingsStore> { ... };
// and made with core::make_object<Store>(...). Counts change atomically.

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"

namespace core {

template <class I>
class RefCounted : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid && riid != I::iid) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }
  std::uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 private:
  std::atomic<std::uint32_t> count_{0};
};

// A new T held by the one reference returned.
template <class T, class... Args>
atl::CComPtr<T> make_object(Args&&... args) {
  return atl::CComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace core
