/*
 * Serves one add-in object over its data channel. RunObjectThread creates the add-in through an
 * adapter, sends its cached description and enters run(), which reads messages until the channel
 * ends. Each message passes through dispatchRequest to serve, which calls the adapter and answers
 * with compose and sendReply; exceptions on the way become error messages. The add-in's own calls
 * travel the other way on the same channel, often in the middle of a request, and those that need
 * an answer read it there themselves. ExternalEvent goes out through sendCallback instead.
 */
#include "tessaly/add_in_site.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform/com/com_runtime.h"
#include "platform/reserve/memory_reserve_scope.h"
#include "sonaro/core/json_take_apart.h"
#include "tessaly/adapter_com.h"
#include "tessaly/adapter_native.h"
#include "tessaly/host_state.h"
#include "tessaly/lib_exception.h"
#include "tessaly/message_type.h"
#include "tessaly/native_value_convert.h"

namespace tessaly {

namespace {

using nlohmann::json;

// The unsigned test comes first because is_number_integer() also holds for unsigned numbers:
// 18446744073709551615 read as int64 would turn into -1 and pass. So 2147483647 fits, 2147483648
// does not, and a float such as 3.0 is refused. out is untouched on failure.
bool fitsInt32(const json& value, std::int32_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > INT32_MAX) return false;
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return false;
  } else {
    return false;
  }
  out = value.get<std::int32_t>();
  return true;
}

// A missing key, a wrong type and a number out of range all end in the same invalid_args, which
// dispatchRequest turns into an error message.
std::int32_t requireInt(const json& req, const char* key) {
  const auto it = req.find(key);
  std::int32_t out = 0;
  if (it == req.end() || !fitsInt32(*it, out)) throw invalid_args();
  return out;
}

std::u16string requireText(const json& req, const char* key) {
  const auto it = req.find(key);
  // The type is tested before get_ref, which would otherwise throw the JSON library's own
  // exception instead of invalid_args.
  if (it == req.end() || !it->is_string()) throw invalid_args();
  std::u16string out;
  utf8ToUtf16(it->get_ref<const std::string&>(), out);
  return out;
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  utf16ToUtf8(text, out);
  return out;
}

// Anything but a real JSON true counts as false: a missing key, the number 1, the text "true", or
// an answer that is not an object.
bool boolMember(const json& answer, const char* key) {
  const auto it = answer.find(key);
  return it != answer.end() && it->is_boolean() && it->get<bool>();
}

json namesJson(const std::u16string (&names)[2]) {
  return json::array({toUtf8(names[0]), toUtf8(names[1])});
}

}  // namespace

// Type 2 gives a native adapter, type 1 a COM one, any other null. The caller ends the adapter
// with destroy(), not delete.
IAdapterContext* makeDefaultAdapter(std::int32_t addInType) {
  if (addInType == 2) return new AdapterNative();
  if (addInType != 1) return nullptr;
  // The connection object is made here rather than asked of the COM
  // runtime: the site needs its IAdapterContext facet, which a class the
  // registry names in another library could not be trusted to have.
  CoInitialize(nullptr);
  return AdapterCOM::create();
}

AddInSite::AddInSite(AdapterMaker maker) : maker_(std::move(maker)) { ++host_state().liveObjects; }

AddInSite::~AddInSite() {
  // Also ends an adapter whose load failed, since createAddIn leaves it in adapter_. The live
  // count drops only afterwards, so it includes the object until its adapter is done.
  if (adapter_ != nullptr) adapter_->destroy();
  --host_state().liveObjects;
}

// Site, locale and language go to the adapter before load, and the facts read after it are kept in
// members, so that a type 4 request can be answered without asking the add-in again.
bool AddInSite::createAddIn(const std::u16string& className, std::int32_t addInType,
                            const std::u16string& componentPath) {
  if (addInType != 1 && addInType != 2) return false;
  adapter_ = maker_(addInType);
  if (adapter_ == nullptr) return false;
  adapter_->attachSite(this);
  if (locale_.empty()) {
    const char* lang = std::getenv("LANG");
    // With a null second argument setlocale only reports the current locale and changes nothing.
    if (lang == nullptr) lang = std::setlocale(LC_ALL, nullptr);
    if (lang != nullptr) utf8ToUtf16(lang, locale_);
  }
  adapter_->setLocale(locale_);
  adapter_->setLanguageCode(languageCode_);
  if (!adapter_->load(className, addInType == 1 ? std::u16string() : componentPath)) return false;
  if (!adapter_->isLoaded()) return false;
  version_ = adapter_->getVersion();
  adapter_->getExtensionName(extensionName_);
  methodCount_ = adapter_->getMethodCount();
  propertyCount_ = adapter_->getPropertyCount();
  // A snapshot: the description keeps reporting this depth even if the add-in calls
  // SetEventBufferDepth later.
  bufferDepthAtCreation_ = eventBufferDepth_;
  cacheDescription();
  return true;
}

// Asks the add-in once for its methods and properties. Entries that cannot be described are left
// out, but the others keep their own numbers, so the position in methods_ or properties_ need not
// equal the number.
void AddInSite::cacheDescription() {
  methods_.clear();
  properties_.clear();
  methodsCached_ = propertiesCached_ = 0;
  autoFill_ = false;
  // Added as unsigned, where two counts of 2147483647 make 4294967294; the signed sum would
  // overflow. At the limit nothing is cached and autoFill_ stays false.
  if (static_cast<std::uint32_t>(methodCount_) + static_cast<std::uint32_t>(propertyCount_) >=
      kDescriptionLimit)
    return;
  for (std::int32_t i = 0; i < methodCount_; ++i) {
    MethodEntry entry;
    entry.number = i;
    adapter_->getMethodName(i, 0, entry.names[0]);
    adapter_->getMethodName(i, 1, entry.names[1]);
    if (entry.names[0].empty() || entry.names[1].empty()) continue;
    entry.paramCount = adapter_->getParamCount(i);
    // A count no call could use leaves the method undescribed.
    if (entry.paramCount < 0 || entry.paramCount > kMaxParamCount) continue;
    entry.hasRetVal = adapter_->hasReturnValue(i);
    for (std::int32_t j = 0; j < entry.paramCount; ++j) {
      json ignored = json::object();
      // Only whether a default exists is kept; its value is dropped, and a type 28 request fetches
      // it.
      entry.params.push_back({j, adapter_->getParamDefaultValue(i, j, ignored)});
    }
    methods_.push_back(std::move(entry));
    ++methodsCached_;
  }
  for (std::int32_t i = 0; i < propertyCount_; ++i) {
    PropertyEntry entry;
    entry.number = i;
    adapter_->getPropertyName(i, 0, entry.names[0]);
    adapter_->getPropertyName(i, 1, entry.names[1]);
    if (entry.names[0].empty() || entry.names[1].empty()) continue;
    entry.writable = adapter_->isPropertyWritable(i);
    entry.readable = adapter_->isPropertyReadable(i);
    properties_.push_back(std::move(entry));
    ++propertiesCached_;
  }
  // True only if nothing was left out: with 3 methods, one of them lacking its second name,
  // methodsCached_ is 2 and the description is marked incomplete.
  autoFill_ = methodsCached_ == methodCount_ && propertiesCached_ == propertyCount_;
}

// Built from the cached members alone. The counts the add-in gave stand beside the counts actually
// described, so the reader can see whether entries are missing.
void AddInSite::describe(json& out) {
  json methods = json::array();
  for (const MethodEntry& m : methods_) {
    json params = json::array();
    for (const ParamEntry& p : m.params) params.push_back({{"num", p.index}, {"hasDefVal", p.hasDefault}});
    methods.push_back({{"methodName", namesJson(m.names)},
                       {"methodNum", m.number},
                       {"hasRetVal", m.hasRetVal},
                       {"nParams", m.paramCount},
                       {"params", std::move(params)}});
  }
  json properties = json::array();
  for (const PropertyEntry& p : properties_)
    properties.push_back({{"propNumber", p.number},
                          {"propName", namesJson(p.names)},
                          {"redable", p.readable},
                          {"writable", p.writable}});
  out = {{"registerExtension", toUtf8(extensionName_)},
         {"AutoFill", autoFill_},
         {"nMethods", methodCount_},
         {"nMethodsActual", methodsCached_},
         {"methods", std::move(methods)},
         {"nProps", propertyCount_},
         {"nPropsActual", propertiesCached_},
         {"properties", std::move(properties)},
         {"buf_dept", bufferDepthAtCreation_}};
}

// Builds a message from two values whose places depend on the type. For most replies first is the
// request itself, so its members are echoed, and second is the answer under a key of its own. For
// the callbacks from 60 up first is the parameter list.
json AddInSite::compose(std::int32_t number, json first, json second, std::int32_t type) const {
  // Every message starts empty, so taking all of a value's members is
  // taking the value over.
  json m = json::object();
  // Replaces m whole, so it has to run before any other member is set. A value that is not an
  // object is ignored.
  auto takeAll = [&m](json& from) {
    if (from.is_object()) m = std::move(from);
  };
  switch (type) {
    case 3:
      takeAll(first);
      if (number != -1) m["metNumber"] = number;
      m["retVal"] = std::move(second);
      break;
    case 5:
      takeAll(second);
      break;
    case 9:
      takeAll(first);
      m["value"] = std::move(second);
      break;
    case 12:
      m["retVal"] = std::move(second);
      break;
    case 19:
    case 29:
      takeAll(first);
      m["retVal"] = std::move(second);
      break;
    case 23:
      takeAll(first);
      m["method"] = std::move(second);
      break;
    case 25:
      takeAll(first);
      m["propNumber"] = number;
      break;
    case 27:
      takeAll(first);
      m["metNumber"] = number;
      break;
    case 21:
    case 60: case 62: case 64: case 66: case 68: case 73: case 75: case 77:
      m["params"] = std::move(first);
      break;
    case 70: case 72: case 74:
      break;
    default:  // 7
      takeAll(first);
      break;
  }
  // Written last, so that they override what an echoed request carried: a request of type 2 goes
  // back as type 3.
  m["type"] = type;
  m["cls_id"] = clsId_;
  return m;
}

// The exception leaves serve and is caught in dispatchRequest, which then tries to send an error
// message instead.
void AddInSite::sendReply(const json& message) {
  std::string failure;
  if (!sendData(message, failure))
    throw lib_exception("Reply not sent: " + failure, lowId());
}

// The add-in works on a copy, so params still holds the request's values if the call fails.
// handedBack is an array on return, an empty one if the adapter left something else.
bool AddInSite::callMethod(std::int32_t method, const json& params, json& handedBack,
                           json& retVal) {
  handedBack = params;
  const bool ok = adapter_->invokeMethod(method, handedBack, retVal);
  if (!handedBack.is_array()) handedBack = json::array();
  return ok;
}

bool AddInSite::dispatch(const json& request) { return dispatchRequest(request, nullptr); }

bool AddInSite::dispatchInPlace(json& request) { return dispatchRequest(request, &request); }

// With owned set, serve may take the message apart and move its members into the reply. The result
// is false for type 10 alone, even if serving it failed; a message without a valid type leaves -1
// and gives true.
bool AddInSite::dispatchRequest(const json& request, json* owned) {
  const std::int32_t low_id = lowId();
  std::int32_t type = -1;
  try {
    const std::optional<std::int32_t> t = MessageType(request);
    if (!t) throw invalid_args();
    type = *t;
    if (owned != nullptr) {
      serve(type, *owned);
    } else {
      // serve writes into the request and moves it away, so a const one needs a copy.
      json req = request;
      serve(type, req);
    }
  } catch (const lib_exception& e) {
    sendError(e.code(), e.what());
  } catch (const std::exception& e) {
    // The add-in's or the conversion's failure ends this request only.
    sendError(low_id, e.what());
  } catch (...) {
    sendError(low_id, "Unknown error");
  }
  return type != 10;
}

// Works in two steps: the first switch answers what needs no add-in object and refuses unknown
// types, the second serves the types that call into the add-in. A new type that uses the adapter
// must be listed in both, or it is refused as invalid.
void AddInSite::serve(std::int32_t type, json& req) {
  const std::int32_t low_id = lowId();
  const bool loaded = adapter_ != nullptr && adapter_->isLoaded();
  switch (type) {
    case 4: {
      json info;
      describe(info);
      sendReply(compose(-1, json::object(),
                        {{"AddnInfo", std::move(info)}, {"result", true}, {"version", version_}},
                        5));
      return;
    }
    // The object is released and the callback dropped before the reply, so a peer that reads type
    // 12 knows both were done.
    case 10:
      if (adapter_ != nullptr) adapter_->release();
      dropCallback();
      sendReply(compose(-1, json::object(), json::object(), 12));
      return;
    case 39:
      return;
    case 2: case 6: case 8: case 18: case 20: case 22: case 24: case 26: case 28:
      // After a release no add-in object is left to ask.
      if (!loaded) throw lib_exception("The add-in object is released", low_id);
      break;
    default:
      sendError(low_id, "Invalid operation");
      return;
  }
  switch (type) {
    case 2: {
      const std::int32_t met = requireInt(req, "metNumber");
      const auto p = req.find("params");
      if (p == req.end() || !p->is_array()) throw invalid_args();
      // Set after the arguments are checked and before the add-in is called: 1 for a method call,
      // 2 for property access and name lookups. Types 18 and 28 leave it as it was.
      pendingErrorNumber_ = 1;
      req["hasRetVal"] = adapter_->hasReturnValue(met);
      json params;
      json retVal = json::object();
      // A failed call's reply carries the parameters as they came.
      const bool result = callMethod(met, req["params"], params, retVal);
      req["result"] = result;
      if (result) req["params"] = std::move(params);
      sendReply(compose(met, std::move(req), result ? std::move(retVal) : json::object(), 3));
      return;
    }
    case 6: {
      const std::int32_t n = requireInt(req, "propNumber");
      const auto v = req.find("value");
      if (v == req.end()) throw invalid_args();
      pendingErrorNumber_ = 2;
      req["result"] = adapter_->setPropertyValue(n, *v);
      sendReply(compose(n, std::move(req), json::object(), 7));
      return;
    }
    case 8: {
      const std::int32_t n = requireInt(req, "propNumber");
      pendingErrorNumber_ = 2;
      // Starts as an empty object, which is what the reply carries if the adapter leaves it
      // untouched.
      json value = json::object();
      req["result"] = adapter_->getPropertyValue(n, value);
      sendReply(compose(n, std::move(req), std::move(value), 9));
      return;
    }
    case 18: {
      const std::int32_t met = requireInt(req, "metNumber");
      const bool answer = adapter_->hasReturnValue(met);
      req["result"] = true;
      sendReply(compose(met, std::move(req), answer, 19));
      return;
    }
    case 20: {
      const std::int32_t n = requireInt(req, "propNumber");
      const std::int32_t alias = requireInt(req, "alias");
      pendingErrorNumber_ = 2;
      std::u16string name;
      adapter_->getPropertyName(n, alias, name);
      // An empty name is not an error: the reply still goes out, with result false.
      req["result"] = !name.empty();
      // The name travels beside the request it answers.
      json reply = {{"params", std::move(req)}, {"propName", toUtf8(name)}, {"type", 21}, {"cls_id", clsId_}};
      sendReply(reply);
      return;
    }
    case 22: {
      const std::int32_t n = requireInt(req, "metNumber");
      const std::int32_t alias = requireInt(req, "alias");
      pendingErrorNumber_ = 2;
      std::u16string name;
      adapter_->getMethodName(n, alias, name);
      req["result"] = !name.empty();
      sendReply(compose(n, std::move(req), toUtf8(name), 23));
      return;
    }
    case 24: {
      const std::u16string name = requireText(req, "property");
      pendingErrorNumber_ = 2;
      const std::int32_t n = adapter_->findProperty(name);
      // Says that the lookup was made, not that the name was found; the outcome is the number that
      // compose adds as propNumber.
      req["result"] = true;
      sendReply(compose(n, std::move(req), json::object(), 25));
      return;
    }
    case 26: {
      const std::u16string name = requireText(req, "method");
      pendingErrorNumber_ = 2;
      const std::int32_t n = adapter_->findMethod(name);
      req["result"] = true;
      sendReply(compose(n, std::move(req), json::object(), 27));
      return;
    }
    case 28: {
      const std::int32_t met = requireInt(req, "metNumber");
      const std::int32_t pos = requireInt(req, "paramPos");
      json value = json::object();
      // Here result tells whether the parameter has a default at all.
      req["result"] = adapter_->getParamDefaultValue(met, pos, value);
      sendReply(compose(met, std::move(req), std::move(value), 29));
      return;
    }
    default:
      return;
  }
}

// Ends only when no message can be read, whether the channel is missing, closed or out of step. A
// failed request does not end the loop.
int AddInSite::run() {
  for (;;) {
    // As the control loop: each message on a reserve of its own.
    std::optional<reserve::MemoryReserveScope> reserve;
    try {
      reserve.emplace();
    } catch (const std::bad_alloc&) {
      // Refused below, once there is a message to refuse.
    }
    // Declared after the reserve and so destroyed before it, which keeps the reserve in place
    // while the JSON values are torn down.
    json message;
    bool read = false;
    try {
      read = dataChannel_ != nullptr && dataChannel_->ReadMessage(message) != 0;
    } catch (const std::exception& e) {
      // A frame read halfway leaves the pipe out of step: the object's
      // channel ends, as when the peer closes it; standard error says why.
      std::fprintf(stderr, "tessaly32: cannot read an object's message: %s\n", e.what());
    }
    if (!read) {
      if (dataChannel_ != nullptr) dataChannel_->Close();
      return 0;
    }
    // Without a reserve the message has been read, which keeps the channel in step, but it is
    // refused rather than served.
    if (reserve) {
      // The return value is not used: after a type 10 the loop reads on until the channel ends.
      dispatchInPlace(message);
      continue;
    }
    try {
      sendError(lowId(), "Out of memory");
    } catch (const std::exception&) {
      // Not even the refusal could be sent; the next message may fare better.
    }
  }
}

// args owns the site, so the site lives until this function returns and is destroyed on this
// thread.
void AddInSite::RunObjectThread(ObjectThreadArgs args) {
  auto* site = dynamic_cast<AddInSite*>(args.site.get());
  if (site == nullptr) return;
  // Set before createAddIn, because code that runs during set-up may already need onDataThread().
  site->servingThread_ = std::this_thread::get_id();
  try {
    // The set-up's JSON values, as a message's, are destroyed on a reserve.
    const reserve::MemoryReserveScope reserve;
    bool ok = false;
    try {
      ok = site->createAddIn(args.className, args.addInType, args.componentPath);
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      // The refusal has the type of a description, 5, but carries retVal false and no AddnInfo.
      // The thread then ends without entering run().
      site->sendData({{"type", 5}, {"retVal", false}});
      return;
    }
    try {
      // The site puts the request to itself, so the peer gets the description unasked, before the
      // callback channel is connected.
      site->dispatch({{"type", 4}});
      const std::int32_t app_type = host_state().appType();
      // Objects under application types 3 and 6 get no callback channel. A failure in this block
      // is swallowed, and the object is served all the same.
      if (app_type != 3 && app_type != 6) site->connectCallback(args.callbackChannel);
    } catch (...) {
    }
  } catch (const std::exception& e) {
    // No reserve, or not even the refusal could be sent: the object is
    // dropped, as when its thread cannot start.
    std::fprintf(stderr, "tessaly32: cannot set an object up: %s\n", e.what());
    return;
  }
  // Stands outside the try block, so the set-up's reserve is gone before run takes one for each
  // message.
  site->run();
}

void AddInSite::logFailure(const std::string& text) {
  // The data channel is the object thread's alone.
  if (!onDataThread()) {
    logOnCallbackChannel(text);
  } else if (dataChannel_ != nullptr) {
    dataChannel_->Log(text);
  }
}

// A default thread id matches no running thread. It means serving has not begun, and until then
// the calling thread counts as the data thread, whichever it is.
bool AddInSite::onDataThread() const {
  return servingThread_ == std::thread::id() || servingThread_ == std::this_thread::get_id();
}

// Sends a callback and blocks for its answer. The next message on the data channel is taken as
// that answer, which works because run() is not reading while the add-in is being called. answer
// changes only on success.
bool AddInSite::waitingCallback(const json& params, std::int32_t type, json& answer) {
  if (!dataCallbackAllowed()) return false;
  // An answer to a message that never went out would never come.
  if (!sendMessage(-1, params, json::object(), type)) return false;
  json reply;
  if (dataChannel_->ReadMessage(reply) == 0) return false;
  answer = std::move(reply);
  return true;
}

bool AddInSite::AddError(std::uint16_t code, const std::u16string& source,
                         const std::u16string& description, std::int32_t status) {
  json answer;
  if (!waitingCallback(json::array({code, toUtf8(source), toUtf8(description), status}), 60, answer))
    return false;
  return boolMember(answer, "result");
}

bool AddInSite::Read(const std::u16string& name, json& value) {
  json answer;
  if (!waitingCallback(json::array({toUtf8(name), value}), 62, answer)) return false;
  // The value is taken over whenever the answer carries one, even if its result is false;
  // otherwise the caller's value stays.
  if (const auto v = answer.find("value"); v != answer.end()) value = *v;
  return boolMember(answer, "result");
}

// Does not wait for an answer: true means only that callbacks were allowed, not that the value
// arrived.
bool AddInSite::Write(const std::u16string& name, const json& value) {
  if (!dataCallbackAllowed()) return false;
  sendMessage(-1, json::array({toUtf8(name), value}), json::object(), 64);
  return true;
}

bool AddInSite::RegisterProfileAs(const std::u16string& name) {
  json answer;
  if (!waitingCallback(json::array({toUtf8(name)}), 66, answer)) return false;
  return boolMember(answer, "result");
}

bool AddInSite::SetEventBufferDepth(std::int32_t depth) {
  // Stored before the peer is asked, so the new depth stays here even if the peer refuses it.
  // During creation this is how the add-in's choice reaches the description.
  eventBufferDepth_ = depth;
  if (dataChannel_ == nullptr) return true;
  json answer;
  if (!waitingCallback(json::array({depth}), 68, answer)) return false;
  return boolMember(answer, "result");
}

// Without a data channel the stored depth is the answer. With one the peer is asked, and any
// failure gives 0: a len of 300 returns 300, while "300" or 3000000000 returns 0.
std::int32_t AddInSite::GetEventBufferDepth() {
  if (dataChannel_ == nullptr) return eventBufferDepth_;
  json answer;
  if (!waitingCallback(json(), 70, answer)) return 0;
  if (!boolMember(answer, "result")) return 0;
  const auto len = answer.find("len");
  std::int32_t depth = 0;
  if (len == answer.end() || !fitsInt32(*len, depth)) return 0;
  return depth;
}

void AddInSite::CleanEventBuffer() {
  if (dataCallbackAllowed()) sendMessage(-1, json(), json::object(), 72);
}

// Returns true even where callbacks are not allowed and nothing is sent.
bool AddInSite::SetStatusLine(const std::u16string& text) {
  if (dataCallbackAllowed()) sendMessage(-1, json::array({toUtf8(text)}), json::object(), 73);
  return true;
}

void AddInSite::ResetStatusLine() {
  if (dataCallbackAllowed()) sendMessage(-1, json(), json::object(), 74);
}

bool AddInSite::showAlert(const std::u16string& text) {
  json answer;
  if (!waitingCallback(json::array({toUtf8(text)}), 75, answer)) return false;
  return boolMember(answer, "result");
}

// The return value cannot tell a refusal from a lost answer, but out can: it is written only when
// an answer came.
bool AddInSite::askConfirmation(const std::u16string& text, json& out) {
  json answer;
  if (!waitingCallback(json::array({toUtf8(text)}), 77, answer)) return false;
  const bool result = boolMember(answer, "result");
  out = result;
  return result;
}

// Makes no use of the data channel, which belongs to the object's thread, and waits for no answer.
bool AddInSite::ExternalEvent(const std::u16string& source, const std::u16string& message,
                              const std::u16string& data) {
  // On the add-in's own thread: the message is taken apart rather than
  // dropped whole, whose destructor would allocate (json_take_apart.h).
  json event = {{"params", json::array({toUtf8(source), toUtf8(message), toUtf8(data)})},
                {"type", 13},
                {"cls_id", clsId_}};
  const sonaro::json_taken_apart_t taken_apart(event);
  return sendCallback(event);
}

}  // namespace tessaly
