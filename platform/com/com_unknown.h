#pragma once
// The two interfaces every in-process object model rests on. An interface
// is a class of pure virtual operations whose first three slots are
// QueryInterface, AddRef and Release; it names its identifier as `iid`.
// Objects are destroyed by their last Release, never through an interface
// pointer, hence the protected destructors.

#include <cstdint>

#include "platform/com/com_guid.h"
#include "platform/com/com_hresult.h"

class IUnknown {
 public:
  static constexpr IID iid = com::guid("{00000000-0000-0000-C000-000000000046}");

  // E_POINTER for a null `object`; otherwise sets *object (null on failure)
  // and answers S_OK or E_NOINTERFACE. A successful query adds a reference.
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  // Both answer the new count (for diagnostics only).
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{00000001-0000-0000-C000-000000000046}");

  // Creates an instance; with `outer` the new object joins that aggregate
  // and `riid` must be IUnknown (CLASS_E_NOAGGREGATION otherwise).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  // Locks (true) or unlocks (false) the module that serves the class.
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};
