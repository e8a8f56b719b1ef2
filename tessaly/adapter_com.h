/*
 * Joins two roles in one object: the site drives it through IAdapterContext, and the add-in calls
 * back into it through reference-counted COM interfaces. A normal life is create(), attachSite(),
 * setLocale() and setLanguageCode(), load(), then look-ups and calls, and finally destroy().
 * Callbacks depend on site_, and outgoing calls on languageExtender_, which load() sets and
 * release() clears. Since the add-in can keep references of its own, the object may outlive
 * destroy().
 */
#pragma once
// Hosts one object of a COM add-in: creates it by its ProgID, drives its
// ILanguageExtender for the site, and is the connection object whose
// interfaces the add-in calls back through. IAdapterContext is for the site
// only and not answered by QueryInterface.

#include <cstdint>
#include <string>

#include "platform/com/atl_com_object.h"
#include "platform/com/atl_com_ptr.h"
#include "tessaly/adapter_context.h"
#include "tessaly/app_dispatch.h"
#include "tessaly/com_add_in_interfaces.h"

namespace tessaly {

class AdapterCOM : public atl::CComObjectRoot,
                   public IAdapterCOM,
                   public IAsyncEvent,
                   public IStatusLine,
                   public IPropertyProfile,
                   public IContext,
                   public IErrorLog,
                   public IExtWndsSupport,
                   public IMsgBox,
                   public IPlatformInfo,
                   public IAttachedInfo,
                   public IAdapterContext {
 public:
  using interfaces =
      atl::interface_list<IAdapterCOM, IDispatch, IAsyncEvent, IStatusLine, IPropertyProfile,
                          IContext, IErrorLog, IExtWndsSupport, IMsgBox, IPlatformInfo,
                          IAttachedInfo>;
  // The object is created on its own and not as part of an outer COM object.
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRefused;

  // A new adapter holding one reference, which destroy() gives back; null
  // when it cannot be made.
  static IAdapterContext* create();

  AdapterCOM() = default;
  ~AdapterCOM();
  // The place to free what callbacks have handed out: the last reference may be the add-in's,
  // dropped after the site has called destroy().
  void FinalRelease();

  // IDispatch: the "AppDispatch" table.
  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, std::uint32_t count, LCID locale,
                        DISPID* ids) override;
  // Accepts method calls with positional arguments and hands them to invokeRow() once they are
  // collected; named arguments are refused.
  HRESULT Invoke(DISPID id, REFIID riid, LCID locale, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, std::uint32_t* argError) override;

  // IAsyncEvent
  HRESULT SetEventBufferDepth(std::int32_t depth) override;
  HRESULT GetEventBufferDepth(std::int32_t* depth) override;
  HRESULT ExternalEvent(BSTR source, BSTR message, BSTR data) override;
  HRESULT CleanEventBuffer() override;
  // IStatusLine
  HRESULT SetStatusLine(BSTR text) override;
  HRESULT ResetStatusLine() override;
  // IPropertyProfile
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;
  HRESULT RegisterProfileAs(BSTR name) override;
  // IContext
  HRESULT getPropVal(BSTR name, VARIANT* value) override;
  HRESULT setPropVal(BSTR name, VARIANT* value) override;
  HRESULT call(BSTR name, VARIANT* params, VARIANT* result) override;
  // IErrorLog
  HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) override;
  // IExtWndsSupport: no windows here.
  HRESULT GetAppMainFrame(std::int32_t* window) override;
  HRESULT GetAppMDIFrame(std::int32_t* window) override;
  HRESULT CreateAddInWindow(BSTR progId, BSTR title, std::int32_t style, std::int32_t exStyle,
                            IUnknown** window) override;
  // IMsgBox
  HRESULT askConfirmation(BSTR text, VARIANT* answer) override;
  HRESULT showAlert(BSTR text) override;
  // IPlatformInfo
  HRESULT platformInfo(AppInfoRecord** info) override;
  // IAttachedInfo
  HRESULT attachedInfo(std::int32_t* info) override;

  // IAdapterContext
  void attachSite(AddInSite* site) override { site_ = site; }
  // The class name is used as the ProgID and the library path is ignored, as COM finds the library
  // itself. False can also mean that init failed after the object was created; release() still has
  // to drop the references then.
  bool load(const std::u16string& className, const std::u16string& libraryPath) override;
  // Tells whether methods and properties can be used, not whether an object exists: an add-in
  // without ILanguageExtender loads successfully and still gives false here.
  bool isLoaded() const override { return static_cast<bool>(languageExtender_); }
  // Stored for the next load() and not sent to an add-in that is already running; the language
  // code works the same way.
  void setLocale(const std::u16string& locale) override { locale_ = locale; }
  void setLanguageCode(const std::u16string& code) override { languageCode_ = code; }
  std::int32_t getVersion() override;
  void getExtensionName(std::u16string& name) override;
  void release() override;
  // Never throws: it runs from the site's destructor.
  void destroy() override;
  std::int32_t getPropertyCount() override;
  void getPropertyName(std::int32_t number, std::int32_t alias, std::u16string& name) override;
  bool isPropertyReadable(std::int32_t number) override;
  bool isPropertyWritable(std::int32_t number) override;
  std::int32_t findProperty(const std::u16string& name) override;
  std::int32_t getMethodCount() override;
  void getMethodName(std::int32_t number, std::int32_t alias, std::u16string& name) override;
  std::int32_t getParamCount(std::int32_t method) override;
  bool getParamDefaultValue(std::int32_t method, std::int32_t param,
                            nlohmann::json& value) override;
  bool hasReturnValue(std::int32_t method) override;
  std::int32_t findMethod(const std::u16string& name) override;
  bool getPropertyValue(std::int32_t number, nlohmann::json& value) override;
  bool setPropertyValue(std::int32_t number, const nlohmann::json& value) override;
  // params is replaced when the method has parameters: it comes back as an array with as many
  // values as were passed in.
  bool invokeMethod(std::int32_t method, nlohmann::json& params, nlohmann::json& result) override;

 private:
  // Throws lib_exception when there is no extender, so callers can use the reference without a
  // test.
  ILanguageExtender& extender();
  // Runs the operation for a dispatch id. Text arguments are borrowed from args, and result may be
  // null.
  HRESULT invokeRow(DISPID id, DispatchArguments& args, VARIANT* result,
                    std::uint32_t* argError);
  void freePlatformTexts();

  // Not owned, and null until attachSite(). Callbacks that need the site test it first, because an
  // add-in may call at any time after init begins.
  AddInSite* site_ = nullptr;
  std::u16string progId_, locale_, languageCode_;
  // This and the two members below refer to the same add-in object through different interfaces.
  // release() has to clear all three before the library can unload.
  atl::CComPtr<IUnknown> addInObject_;
  atl::CComPtr<IInitDone> initDone_;
  atl::CComPtr<ILanguageExtender> languageExtender_;
  CLSID classId_{};
  // Owns its BSTRs. platformInfo() hands out the address of this member, so the add-in sees the
  // contents change at the next call.
  AppInfoRecord platformTexts_{nullptr, nullptr};
};

}  // namespace tessaly
