/*
 * Declares the adapter that stands between an AddInSite and one add-in object. Requests come down
 * through the IAdapterContext methods and are passed to the object behind addInObject_, while the
 * add-in's own calls arrive through the callback, memory and information interfaces. The expected
 * order is attachSite, then setLocale and setLanguageCode, then load, and last release or destroy.
 * Whether addInObject_ is null is what tells the site if there is still an object to ask.
 */
#pragma once
// Hosts one object of a native add-in library: loads the library, creates and
// initialises the object, drives it for its site and hands it the host's
// callback, memory and information interfaces.

#include <cstdint>
#include <string>

#include "tessaly/adapter_context.h"
#include "tessaly/add_in_interfaces.h"
#include "tessaly/library_handle.h"

namespace tessaly {

// The three information interfaces each bring their own IInterface base, so a plain conversion of
// this class to IInterface* is ambiguous. Convert to the wanted interface first.
class AdapterNative final : public IAddInDefBaseEx,
                            public IMemoryManager,
                            public IAdapterContext,
                            public IPlatformInfoN,
                            public IMsgBoxN,
                            public IAttachedInfoN {
 public:
  AdapterNative() = default;
  ~AdapterNative() override;
  // A copy would hold the same bare addInObject_, leaving two adapters in charge of one object.
  AdapterNative(const AdapterNative&) = delete;
  AdapterNative& operator=(const AdapterNative&) = delete;

  // IAddInDefBaseEx. These and the three information interfaces below are
  // called by add-in code: they never throw.
  bool AddError(std::uint16_t code, const char16_t* source, const char16_t* description,
                std::int32_t status) noexcept override;
  bool Read(const char16_t* name, NativeValue* value, std::int32_t* error,
            char16_t** errorText) noexcept override;
  bool Write(const char16_t* name, NativeValue* value) noexcept override;
  bool RegisterProfileAs(const char16_t* name) noexcept override;
  bool SetEventBufferDepth(std::int32_t depth) noexcept override;
  std::int32_t GetEventBufferDepth() noexcept override;
  bool ExternalEvent(const char16_t* source, const char16_t* message,
                     const char16_t* data) noexcept override;
  void CleanEventBuffer() noexcept override;
  bool SetStatusLine(const char16_t* text) noexcept override;
  void ResetStatusLine() noexcept override;
  IInterface* getInterface(std::int32_t kind) override;

  // IMemoryManager
  bool allocateMemory(void** block, std::uint32_t size) override;
  void freeMemory(void** block) override;

  // IAdapterContext
  void attachSite(AddInSite* site) override { site_ = site; }
  // The site goes on only if this returns true and isLoaded() then holds as well.
  bool load(const std::u16string& className, const std::u16string& libraryPath) override;
  bool isLoaded() const override { return addInObject_ != nullptr; }
  // Only stored here, so it must be set before load to be there when the object is set up.
  void setLocale(const std::u16string& locale) override { locale_ = locale; }
  void setLanguageCode(const std::u16string& code) override { languageCode_ = code; }
  std::int32_t getVersion() override;
  void getExtensionName(std::u16string& name) override;
  void release() override;
  void destroy() override;
  std::int32_t getPropertyCount() override;
  // The site asks with alias 0 and 1 and takes an empty name to mean there is none.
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
  // params goes both ways: after a successful call the site sends back what the array then holds.
  bool invokeMethod(std::int32_t method, nlohmann::json& params, nlohmann::json& result) override;

  // IPlatformInfoN
  const PlatformInfo* platformInfo() noexcept override;
  // IMsgBoxN
  bool askConfirmation(const char16_t* text, NativeValue* answer) noexcept override;
  bool showAlert(const char16_t* text) noexcept override;
  // IAttachedInfoN
  std::int32_t attachedInfo() override { return 0; }

 private:
  ILanguageExtenderBase& extender();
  // Copies an add-in's text into name (when there is one) and frees it.
  void takeText(const char16_t* text, std::u16string& name);

  AddInSite* site_ = nullptr;
  LibraryHandle module_;
  std::u16string className_, locale_, languageCode_;
  // The object's code lies in the library of module_, so no call through this pointer may follow
  // its unloading.
  IComponentBase* addInObject_ = nullptr;
  std::u16string versionText_, secondText_;
  // Holds bare text pointers, so the texts need storage that outlasts the add-in's use of them.
  PlatformInfo platformInfo_{};
};

}  // namespace tessaly
