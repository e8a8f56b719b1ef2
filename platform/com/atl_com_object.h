#pragma once
// Reference counting, interface maps and aggregation for in-process objects.
//
// A class T is written as
//   class Widget : public atl::CComObjectRoot, public IWidget {
//    public:
//     using interfaces = atl::interface_list<IWidget>;
//     static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;
//     ...the operations of IWidget...
//   };
// T stays abstract: CComObject<T> (plain) or CComAggObject<T> (inside an
// aggregate) supply the IUnknown operations. Every such object holds one
// lock on this_module() while it lives. Counts change atomically; an object
// may be used from any thread.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/atl_module.h"
#include "platform/com/com_unknown.h"

namespace atl {

// The interfaces an object answers QueryInterface for, besides IUnknown;
// the first one also gives the object's IUnknown identity.
template <class... Interfaces>
struct interface_list {};

enum class Aggregation {
  kAllowed,   // plain or aggregated
  kRefused,   // plain only: an outer unknown gives CLASS_E_NOAGGREGATION
  kRequired,  // aggregated only: no outer unknown gives E_FAIL
};

class CComObjectRoot {
 public:
  // Hooks of the class: after construction (a failure destroys the object)
  // and before destruction.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // The aggregate's controlling unknown, or null for a plain object.
  IUnknown* GetOuterUnknown() const { return outer_; }

 protected:
  CComObjectRoot() = default;
  CComObjectRoot(const CComObjectRoot&) = delete;
  CComObjectRoot& operator=(const CComObjectRoot&) = delete;

  std::uint32_t InternalAddRef() { return ref_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t InternalRelease() { return ref_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  template <class T>
  friend class CComObject;
  template <class T>
  friend class CComObjectCached;
  template <class T>
  friend class CComContainedObject;

  std::atomic<std::uint32_t> ref_{0};
  IUnknown* outer_ = nullptr;
};

namespace detail {

template <class T, class First, class... Rest>
IUnknown* identity(T* self, interface_list<First, Rest...>) {
  return static_cast<First*>(self);
}

template <class T, class... Interfaces>
IUnknown* find_interface(T* self, REFIID riid, interface_list<Interfaces...>) {
  IUnknown* found = nullptr;
  ((found == nullptr && riid == Interfaces::iid ? (found = static_cast<Interfaces*>(self)) : found),
   ...);
  return found;
}

}  // namespace detail

// QueryInterface over T's interface list (IUnknown answers the identity).
// The reference taken goes through the found interface, so it reaches the
// aggregate's outer object when T is contained.
template <class T>
HRESULT InternalQueryInterface(T* self, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  using list = typename T::interfaces;
  IUnknown* found = riid == IUnknown::iid ? detail::identity(self, list{})
                                          : detail::find_interface(self, riid, list{});
  if (found == nullptr) return E_NOINTERFACE;
  found->AddRef();
  *object = found;
  return S_OK;
}

// A plain object.
template <class T>
class CComObject final : public T {
 public:
  CComObject() { this_module().Lock(); }
  ~CComObject() {
    this->FinalRelease();
    this_module().Unlock();
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return InternalQueryInterface<T>(this, riid, object);
  }
  std::uint32_t AddRef() override { return this->InternalAddRef(); }
  std::uint32_t Release() override {
    const std::uint32_t count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }

  // A new object with count 0 (FinalConstruct done), or null with the
  // failure: E_POINTER, E_OUTOFMEMORY or FinalConstruct's result.
  static HRESULT CreateInstance(CComObject** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    CComObject* created = nullptr;
    try {
      created = new (std::nothrow) CComObject();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (created == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = created->FinalConstruct();
    if (FAILED(hr)) {
      delete created;
      return hr;
    }
    *object = created;
    return S_OK;
  }
};

// A plain object that does not lock the module for the reference its
// creator caches, only for further ones (class factories kept by entries).
template <class T>
class CComObjectCached final : public T {
 public:
  ~CComObjectCached() { this->FinalRelease(); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return InternalQueryInterface<T>(this, riid, object);
  }
  std::uint32_t AddRef() override {
    const std::uint32_t count = this->InternalAddRef();
    if (count == 2) this_module().Lock();
    return count;
  }
  std::uint32_t Release() override {
    const std::uint32_t count = this->InternalRelease();
    if (count == 0) {
      delete this;
    } else if (count == 1) {
      this_module().Unlock();
    }
    return count;
  }
};

// T inside an aggregate: its IUnknown operations are the outer object's.
template <class T>
class CComContainedObject final : public T {
 public:
  explicit CComContainedObject(IUnknown* outer) { this->outer_ = outer; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return this->outer_->QueryInterface(riid, object);
  }
  std::uint32_t AddRef() override { return this->outer_->AddRef(); }
  std::uint32_t Release() override { return this->outer_->Release(); }

  HRESULT InnerQueryInterface(REFIID riid, void** object) {
    return InternalQueryInterface<T>(this, riid, object);
  }
};

// The inner (non-delegating) unknown of an aggregated T. The outer object
// holds the only reference to it; its count is its own.
template <class T>
class CComAggObject final : public IUnknown {
 public:
  explicit CComAggObject(IUnknown* outer) : contained_(outer) { this_module().Lock(); }
  ~CComAggObject() {
    contained_.FinalRelease();
    this_module().Unlock();
  }
  CComAggObject(const CComAggObject&) = delete;
  CComAggObject& operator=(const CComAggObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::iid) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained_.InnerQueryInterface(riid, object);
  }
  std::uint32_t AddRef() override { return ref_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t count = ref_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  HRESULT FinalConstruct() { return contained_.FinalConstruct(); }
  T& contained() { return contained_; }

 private:
  std::atomic<std::uint32_t> ref_{0};
  CComContainedObject<T> contained_;
};

namespace detail {
template <class Object, class... Args>
HRESULT construct_and_query(REFIID riid, void** object, Args&&... args) {
  Object* created = nullptr;
  try {
    created = new (std::nothrow) Object(std::forward<Args>(args)...);
  } catch (...) {
    return E_OUTOFMEMORY;  // the constructor threw
  }
  if (created == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = created->FinalConstruct();
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, object);
  if (FAILED(hr)) delete created;
  return hr;
}
}  // namespace detail

// The instance creator of class T (an atl::InstanceCreator): E_POINTER for a
// null `object`; CLASS_E_NOAGGREGATION for an outer unknown when T refuses
// aggregation or `riid` is not IUnknown; E_FAIL without one when T requires
// it; E_OUTOFMEMORY when allocation or construction fails; otherwise the
// result of the query, the new object being destroyed when that fails.
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) {
    if (T::aggregation == Aggregation::kRefused || riid != IUnknown::iid) {
      return CLASS_E_NOAGGREGATION;
    }
    return detail::construct_and_query<CComAggObject<T>>(riid, object, outer);
  }
  if (T::aggregation == Aggregation::kRequired) return E_FAIL;
  return detail::construct_and_query<CComObject<T>>(riid, object);
}

}  // namespace atl
