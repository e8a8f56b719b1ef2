#pragma once
// An owned interface reference: releases what it holds.

#include <utility>

#include "platform/com/com_unknown.h"

namespace atl {

template <class I>
class CComPtr {
 public:
  CComPtr() = default;
  // Takes a reference of its own (AddRef).
  explicit CComPtr(I* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p_) {}
  CComPtr(CComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CComPtr& operator=(CComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~CComPtr() { reset(); }

  // Adopts a reference the caller already owns.
  static CComPtr adopt(I* p) {
    CComPtr ptr;
    ptr.p_ = p;
    return ptr;
  }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Clears the field first, then releases: a Release that re-enters sees
  // the pointer already gone.
  void reset() {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference over to the caller.
  I* detach() { return std::exchange(p_, nullptr); }
  // For out-arguments of creation calls: releases, then exposes the field.
  void** put() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }

 private:
  I* p_ = nullptr;
};

}  // namespace atl
