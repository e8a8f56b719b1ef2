#pragma once
// Late-bound calls: names map to dispatch identifiers, and Invoke takes its
// arguments in reverse order (the last argument first).

#include <cstdint>

#include "platform/com/com_bstr.h"
#include "platform/com/com_unknown.h"
#include "platform/com/com_variant.h"

using DISPID = std::int32_t;
using LCID = std::uint32_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;

inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = com::detail::code(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = com::detail::code(0x80020004u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = com::detail::code(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = com::detail::code(0x80020007u);
inline constexpr HRESULT DISP_E_EXCEPTION = com::detail::code(0x80020009u);

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // reversed: rgvarg[cArgs - 1] is the first argument
  DISPID* rgdispidNamedArgs;
  std::uint32_t cArgs;
  std::uint32_t cNamedArgs;
};

// The caller owns the BSTRs and frees them.
struct EXCEPINFO {
  std::uint16_t wCode;
  std::uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  std::uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

class ITypeInfo;

class IDispatch : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{00020400-0000-0000-C000-000000000046}");

  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, std::uint32_t count, LCID locale,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, std::uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         std::uint32_t* argError) = 0;

 protected:
  ~IDispatch() = default;
};

// Collects errors met while a property bag is read.
class IErrorLog : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{3127CA40-446E-11CE-8135-00AA004BB851}");
  virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) = 0;

 protected:
  ~IErrorLog() = default;
};

// Named values an object stores its settings in.
class IPropertyBag : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{55272A00-42CB-11CE-8135-00AA004BB851}");
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};
