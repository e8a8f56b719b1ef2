#pragma once
// The interfaces between the host and a COM add-in: those the add-in
// implements and those the host hands it through its connection object.
// Shared by the host and add-ins built with the same compiler; operations
// are called through these classes, never by slot number. Texts passed in
// stay the caller's; BSTRs returned through out-arguments become the
// receiver's, which frees them.

#include <cstdint>

#include "platform/com/com_dispatch.h"
#include "platform/com/com_safearray.h"

using BOOL = std::int32_t;

// ---- implemented by the add-in

class IInitDone : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AB634001-F13D-11D0-A459-004095E1DAEA}");
  virtual HRESULT init(IDispatch* connection) = 0;
  virtual HRESULT reserved() = 0;  // never called by the host
  // In/out: the host passes a three-element array; element 0 is the version.
  virtual HRESULT getInfo(SAFEARRAY** info) = 0;
  virtual HRESULT done() = 0;

 protected:
  ~IInitDone() = default;
};

class ILanguageExtender : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AB634003-F13D-11D0-A459-004095E1DAEA}");
  virtual HRESULT registerExtension(BSTR* name) = 0;
  virtual HRESULT getPropertyCount(std::int32_t* count) = 0;
  virtual HRESULT findProperty(BSTR name, std::int32_t* number) = 0;
  virtual HRESULT getPropertyName(std::int32_t number, std::int32_t alias, BSTR* name) = 0;
  virtual HRESULT getPropertyValue(std::int32_t number, VARIANT* value) = 0;
  virtual HRESULT setPropertyValue(std::int32_t number, VARIANT* value) = 0;
  virtual HRESULT isPropertyReadable(std::int32_t number, BOOL* readable) = 0;
  virtual HRESULT isPropertyWritable(std::int32_t number, BOOL* writable) = 0;
  virtual HRESULT getMethodCount(std::int32_t* count) = 0;
  virtual HRESULT findMethod(BSTR name, std::int32_t* number) = 0;
  virtual HRESULT getMethodName(std::int32_t number, std::int32_t alias, BSTR* name) = 0;
  virtual HRESULT getParamCount(std::int32_t method, std::int32_t* count) = 0;
  virtual HRESULT getParamDefaultValue(std::int32_t method, std::int32_t param,
                                       VARIANT* value) = 0;
  virtual HRESULT hasReturnValue(std::int32_t method, BOOL* has) = 0;
  virtual HRESULT callAsProcedure(std::int32_t method, SAFEARRAY** params) = 0;
  virtual HRESULT callAsFunction(std::int32_t method, VARIANT* result, SAFEARRAY** params) = 0;

 protected:
  ~ILanguageExtender() = default;
};

class ILocale : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{E88A191E-8F52-4261-9FAE-FF7AA84F5D7E}");
  virtual HRESULT setLocale(BSTR locale) = 0;

 protected:
  ~ILocale() = default;
};

class IUserInterfaceLanguage : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{E84D42D7-E111-4453-8594-1F57016F50E6}");
  virtual HRESULT setUserInterfaceLanguageCode(BSTR code) = 0;

 protected:
  ~IUserInterfaceLanguage() = default;
};

// ---- implemented by the host's connection object

class IAdapterCOM : public IDispatch {
 public:
  static constexpr IID iid = com::guid("{42750485-0A79-4DD1-B7E8-23814289A372}");

 protected:
  ~IAdapterCOM() = default;
};

class IPropertyProfile : public IPropertyBag {
 public:
  static constexpr IID iid = com::guid("{AB634002-F13D-11D0-A459-004095E1DAEA}");
  virtual HRESULT RegisterProfileAs(BSTR name) = 0;

 protected:
  ~IPropertyProfile() = default;
};

class IAsyncEvent : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AB634004-F13D-11D0-A459-004095E1DAEA}");
  virtual HRESULT SetEventBufferDepth(std::int32_t depth) = 0;
  virtual HRESULT GetEventBufferDepth(std::int32_t* depth) = 0;
  virtual HRESULT ExternalEvent(BSTR source, BSTR message, BSTR data) = 0;
  virtual HRESULT CleanEventBuffer() = 0;

 protected:
  ~IAsyncEvent() = default;
};

class IStatusLine : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AB634005-F13D-11D0-A459-004095E1DAEA}");
  virtual HRESULT SetStatusLine(BSTR text) = 0;
  virtual HRESULT ResetStatusLine() = 0;

 protected:
  ~IStatusLine() = default;
};

class IContext : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{DC2D1A61-4031-41D9-8784-45834BDCC4E2}");
  virtual HRESULT getPropVal(BSTR name, VARIANT* value) = 0;
  virtual HRESULT setPropVal(BSTR name, VARIANT* value) = 0;
  // params holds an array (directly or by reference); it is replaced by the
  // arguments after the call.
  virtual HRESULT call(BSTR name, VARIANT* params, VARIANT* result) = 0;

 protected:
  ~IContext() = default;
};

class IExtWndsSupport : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{EFE19EA0-09E4-11D2-A601-008048DA00DE}");
  virtual HRESULT GetAppMainFrame(std::int32_t* window) = 0;
  virtual HRESULT GetAppMDIFrame(std::int32_t* window) = 0;
  virtual HRESULT CreateAddInWindow(BSTR progId, BSTR title, std::int32_t style,
                                    std::int32_t exStyle, IUnknown** window) = 0;

 protected:
  ~IExtWndsSupport() = default;
};

class IMsgBox : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{3C2136B5-B35A-4FAC-9AC3-F77F361E9467}");
  virtual HRESULT askConfirmation(BSTR text, VARIANT* answer) = 0;
  virtual HRESULT showAlert(BSTR text) = 0;

 protected:
  ~IMsgBox() = default;
};

// Owned by the host; valid until the next platformInfo call or the end of
// the connection object.
struct AppInfoRecord {
  BSTR appVersion;
  BSTR userAgent;  // always empty here
};

class IPlatformInfo : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AAABE126-2230-4A7D-9DDA-8987FD2A62BA}");
  virtual HRESULT platformInfo(AppInfoRecord** info) = 0;

 protected:
  ~IPlatformInfo() = default;
};

class IAttachedInfo : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{6C269247-815E-42D9-9B17-5F17DF11B98F}");
  virtual HRESULT attachedInfo(std::int32_t* info) = 0;

 protected:
  ~IAttachedInfo() = default;
};

// The host's connection object class.
inline constexpr CLSID CLSID_AdapterCOM = com::guid("{16BFEE74-A436-4991-B371-0219D4B4B33E}");
