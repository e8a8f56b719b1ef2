#pragma once
// How an AddInSite drives the adapter of one add-in, native or COM. Texts are
// UTF-16, values JSON. All operations run on the object's thread; they may
// throw lib_exception (the site answers the request with an error reply).

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessaly {

class AddInSite;

// Parameters of one method beyond which an add-in's answer is refused: it
// bounds the records a call allocates and the defaults asked for.
constexpr std::int32_t kMaxParamCount = 1024;

class IAdapterContext {
 public:
  // Callbacks fail until a site is attached.
  virtual void attachSite(AddInSite* site) = 0;
  virtual bool load(const std::u16string& className, const std::u16string& libraryPath) = 0;
  virtual bool isLoaded() const = 0;
  virtual void setLocale(const std::u16string& locale) = 0;
  virtual void setLanguageCode(const std::u16string& code) = 0;
  virtual std::int32_t getVersion() = 0;
  // Unchanged when the add-in gives none.
  virtual void getExtensionName(std::u16string& name) = 0;
  virtual void release() = 0;
  // Ends the adapter: releases the add-in when still loaded, then frees
  // itself. The adapter must not be used afterwards.
  virtual void destroy() = 0;
  virtual std::int32_t getPropertyCount() = 0;
  // Unchanged when the add-in gives no name.
  virtual void getPropertyName(std::int32_t number, std::int32_t alias, std::u16string& name) = 0;
  virtual bool isPropertyReadable(std::int32_t number) = 0;
  virtual bool isPropertyWritable(std::int32_t number) = 0;
  virtual std::int32_t findProperty(const std::u16string& name) = 0;
  virtual std::int32_t getMethodCount() = 0;
  virtual void getMethodName(std::int32_t number, std::int32_t alias, std::u16string& name) = 0;
  virtual std::int32_t getParamCount(std::int32_t method) = 0;
  virtual bool getParamDefaultValue(std::int32_t method, std::int32_t param,
                                    nlohmann::json& value) = 0;
  virtual bool hasReturnValue(std::int32_t method) = 0;
  virtual std::int32_t findMethod(const std::u16string& name) = 0;
  virtual bool getPropertyValue(std::int32_t number, nlohmann::json& value) = 0;
  virtual bool setPropertyValue(std::int32_t number, const nlohmann::json& value) = 0;
  // params: an array or one value in; the arguments after the call out.
  // result is set only for methods that return one.
  virtual bool invokeMethod(std::int32_t method, nlohmann::json& params,
                            nlohmann::json& result) = 0;

 protected:
  ~IAdapterContext() = default;
};

}  // namespace tessaly
