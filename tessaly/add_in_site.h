#pragma once
// One hosted add-in object: its pipes, its adapter, the cached description of
// its methods and properties, the request dispatch of its data pipe and the
// callbacks the add-in makes through its adapter.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaly/adapter_context.h"
#include "tessaly/scriptable_class_base.h"

namespace tessaly {

// Makes the adapter for an add-in type (1 COM, 2 native); null when there is
// none for the type.
using AdapterMaker = std::function<IAdapterContext*(std::int32_t addInType)>;
IAdapterContext* makeDefaultAdapter(std::int32_t addInType);

// Methods plus properties at which nothing is described.
constexpr std::uint32_t kDescriptionLimit = 2000;

struct ParamEntry {
  std::int32_t index = 0;
  bool hasDefault = false;
};

struct MethodEntry {
  std::int32_t number = 0;
  std::u16string names[2];
  std::int32_t paramCount = 0;
  bool hasRetVal = false;
  std::vector<ParamEntry> params;
};

struct PropertyEntry {
  std::int32_t number = 0;
  std::u16string names[2];
  bool writable = false;
  bool readable = false;
};

class AddInSite : public ScriptableClassBase {
 public:
  explicit AddInSite(AdapterMaker maker = makeDefaultAdapter);
  ~AddInSite() override;

  void setLocale(const std::u16string& locale) override { locale_ = locale; }
  void setLanguageCode(const std::u16string& code) override { languageCode_ = code; }

  // Creates and loads the add-in and fills the description cache.
  bool createAddIn(const std::u16string& className, std::int32_t addInType,
                   const std::u16string& componentPath);
  void describe(nlohmann::json& out) override;
  // Never throws: a failing request gets an error reply.
  bool dispatch(const nlohmann::json& request) override;
  // As dispatch, taking the request's members over into the reply instead
  // of copying them; the request is left unspecified.
  bool dispatchInPlace(nlohmann::json& request);
  // Serves the data pipe until a read fails.
  int run();
  // The object thread's body: create, describe, connect callbacks, serve.
  static void RunObjectThread(ObjectThreadArgs args);

  // Callbacks of the add-in. Those that use the data pipe answer as failed
  // when called from a thread other than the one serving the object.
  bool AddError(std::uint16_t code, const std::u16string& source,
                const std::u16string& description, std::int32_t status);
  bool Read(const std::u16string& name, nlohmann::json& value);
  bool Write(const std::u16string& name, const nlohmann::json& value);
  bool RegisterProfileAs(const std::u16string& name);
  bool SetEventBufferDepth(std::int32_t depth);
  std::int32_t GetEventBufferDepth();
  void CleanEventBuffer();
  bool SetStatusLine(const std::u16string& text);
  void ResetStatusLine();
  bool showAlert(const std::u16string& text);
  bool askConfirmation(const std::u16string& text, nlohmann::json& answer);
  // Any thread; dropped without a callback channel.
  bool ExternalEvent(const std::u16string& source, const std::u16string& message,
                     const std::u16string& data);

  std::int32_t eventBufferDepth() const { return eventBufferDepth_; }
  // Into the object's log, from any thread: a failure of which the add-in
  // only learns its callback's failure value.
  void logFailure(const std::string& text);

 private:
  // `owned`, when given, is the request itself, served in place.
  bool dispatchRequest(const nlohmann::json& request, nlohmann::json* owned);
  void serve(std::int32_t type, nlohmann::json& req);
  // Hands the adapter a copy of params; `handedBack` is the array it hands back.
  bool callMethod(std::int32_t method, const nlohmann::json& params, nlohmann::json& handedBack,
                  nlohmann::json& retVal);
  // By value: callers that are done with a value move it in.
  nlohmann::json compose(std::int32_t number, nlohmann::json first, nlohmann::json second,
                         std::int32_t type) const;
  // False when the message did not go out.
  bool sendMessage(std::int32_t number, const nlohmann::json& first, const nlohmann::json& second,
                   std::int32_t type) {
    return sendData(compose(number, first, second, type));
  }
  // A reply that cannot go out raises its reason, which the request's error
  // reply carries instead: the platform waits for an answer either way.
  void sendReply(const nlohmann::json& message);
  // The low 32 bits of the identifier: the error number of the object's own
  // failures.
  std::int32_t lowId() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(clsId_));
  }
  void cacheDescription();
  bool onDataThread() const;
  // Sends and reads the answer; false without a data channel or answer.
  bool waitingCallback(const nlohmann::json& params, std::int32_t type, nlohmann::json& answer);
  bool dataCallbackAllowed() const { return dataChannel_ != nullptr && onDataThread(); }

  AdapterMaker maker_;
  std::u16string locale_, languageCode_;
  IAdapterContext* adapter_ = nullptr;  // owned; ended by destroy()
  std::int32_t version_ = 0;
  std::int32_t eventBufferDepth_ = 0;
  std::int32_t methodCount_ = 0, methodsCached_ = 0;
  std::vector<MethodEntry> methods_;
  std::int32_t propertyCount_ = 0, propertiesCached_ = 0;
  std::vector<PropertyEntry> properties_;
  bool autoFill_ = false;
  std::u16string extensionName_;
  std::int32_t bufferDepthAtCreation_ = 0;
  std::thread::id servingThread_;
};

}  // namespace tessaly
