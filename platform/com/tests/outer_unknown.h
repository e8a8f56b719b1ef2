#pragma once
// The platform's side of an aggregate, for tests: an outer object that
// answers IUnknown itself and hands every other query to its inner object.
// It lets go of the inner object when its own count reaches 0; the hooks
// run just before and after that, for tests that record the order.

#include <cstdint>
#include <functional>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"

namespace com_test {

class outer_unknown_t : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::iid) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++count; }
  std::uint32_t Release() override {
    const std::uint32_t left = --count;
    if (left == 0) {
      if (before_inner_release) before_inner_release();
      inner.reset();
      if (after_inner_release) after_inner_release();
    }
    return left;
  }

  std::uint32_t count = 1;
  atl::CComPtr<IUnknown> inner;
  std::function<void()> before_inner_release;
  std::function<void()> after_inner_release;
};

}  // namespace com_test
