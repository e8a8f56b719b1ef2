/*
 * Connects a site to one add-in object from a native library. load() opens the library, creates
 * the object through an exported function and introduces this adapter as both connection and
 * memory manager; release() undoes that in reverse. Calls to the add-in turn JSON into NativeValue
 * records and back, and texts it returns are copied and then freed through the adapter's own
 * allocator. Callbacks from the add-in go to site_ behind guardedCallback(), which logs an
 * exception and returns a plain failure value. Queries need a live object and throw lib_exception
 * without one.
 */
#include "tessaly/adapter_native.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"
#include "tessaly/lib_exception.h"
#include "tessaly/native_value_convert.h"

namespace tessaly {

namespace {

using nlohmann::json;

// Records of one call, cleared however the call ends.
struct Records {
  // Value-initialises count records, so the destructor can clear them even if a conversion throws
  // before some were filled.
  explicit Records(std::size_t count) : items(count) {}
  ~Records() {
    for (NativeValue& v : items) clearNative(v);
  }
  std::vector<NativeValue> items;
};

// One record for an out value, cleared at the end of the scope. It starts zeroed because the
// add-in may leave it untouched.
struct ClearedValue {
  ~ClearedValue() { clearNative(value); }
  NativeValue value{};
};

std::string utf8Path(const std::u16string& path) {
  std::string out;
  utf16ToUtf8(path, out);
  return out;
}

void logCallbackFailure(AddInSite* site, const char* callback, const char* reason) noexcept {
  // Runs while a failure is being handled, so an exception from building or logging the message is
  // swallowed as well; letting it out of a noexcept function would end the process.
  if (site == nullptr) return;
  try {
    site->logFailure(std::string(callback) + ": " + reason);
  } catch (...) {
    // Nothing is left to tell: the add-in still gets its failure value.
  }
}

// The add-in's code calls these, and it may be built without exceptions:
// none may travel back into it. A failure is logged on the site and the
// add-in gets the callback's failure value.
template <typename R, typename F>
R guardedCallback(AddInSite* site, const char* callback, R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    // The failure value is returned after logging, outside the handlers, so both kinds of
    // exception share one exit.
    logCallbackFailure(site, callback, e.what());
  } catch (...) {
    logCallbackFailure(site, callback, "unknown error");
  }
  return failure;
}

}  // namespace

AdapterNative::~AdapterNative() = default;

// ---- IAddInDefBaseEx: each passes on to the site.

bool AdapterNative::AddError(std::uint16_t code, const char16_t* source,
                             const char16_t* description, std::int32_t status) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "AddError", false, [&] {
    return site_->AddError(code, textOrEmpty(source), textOrEmpty(description), status);
  });
}

bool AdapterNative::Read(const char16_t* name, NativeValue* value, std::int32_t* error,
                         char16_t** /*errorText*/) noexcept {
  if (error != nullptr) *error = 0;
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "Read", false, [&] {
    json answer = json::object();
    const bool ok = site_->Read(textOrEmpty(name), answer);
    if (value != nullptr) {
      // The add-in owns the record; what it held before is replaced.
      NativeValue converted{};
      // Converts into a temporary first, so a failed conversion leaves the add-in's record as it
      // was. The assignment hands over any memory converted refers to, which is why converted is
      // not cleared afterwards.
      if (toNative(answer, converted)) {
        clearNative(*value);
        *value = converted;
      }
    }
    return ok;
  });
}

bool AdapterNative::Write(const char16_t* name, NativeValue* value) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "Write", false, [&] {
    json converted = json::object();
    // A null record reaches the site as an empty object.
    if (value != nullptr) fromNative(*value, converted);
    return site_->Write(textOrEmpty(name), converted);
  });
}

bool AdapterNative::RegisterProfileAs(const char16_t* name) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "RegisterProfileAs", false,
                         [&] { return site_->RegisterProfileAs(textOrEmpty(name)); });
}

bool AdapterNative::SetEventBufferDepth(std::int32_t depth) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "SetEventBufferDepth", false,
                         [&] { return site_->SetEventBufferDepth(depth); });
}

std::int32_t AdapterNative::GetEventBufferDepth() noexcept {
  if (site_ == nullptr) return 0;
  return guardedCallback(site_, "GetEventBufferDepth", std::int32_t{0},
                         [&] { return site_->GetEventBufferDepth(); });
}

bool AdapterNative::ExternalEvent(const char16_t* source, const char16_t* message,
                                  const char16_t* data) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "ExternalEvent", false, [&] {
    site_->ExternalEvent(textOrEmpty(source), textOrEmpty(message), textOrEmpty(data));
    return true;
  });
}

void AdapterNative::CleanEventBuffer() noexcept {
  if (site_ == nullptr) return;
  // The add-in gets no result here; the bool exists because guardedCallback() has to return
  // something.
  guardedCallback(site_, "CleanEventBuffer", false, [&] {
    site_->CleanEventBuffer();
    return true;
  });
}

bool AdapterNative::SetStatusLine(const char16_t* text) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "SetStatusLine", false,
                         [&] { return site_->SetStatusLine(textOrEmpty(text)); });
}

void AdapterNative::ResetStatusLine() noexcept {
  if (site_ == nullptr) return;
  guardedCallback(site_, "ResetStatusLine", false, [&] {
    site_->ResetStatusLine();
    return true;
  });
}

IInterface* AdapterNative::getInterface(std::int32_t kind) {
  // The casts matter: every interface is a separate base with its own address inside this object,
  // so the add-in must get the pointer to the right one. Unknown kinds give null.
  switch (kind) {
    case kMsgBox:
      return static_cast<IMsgBoxN*>(this);
    case kPlatformInfo:
      return static_cast<IPlatformInfoN*>(this);
    case kAttachedInfo:
      return static_cast<IAttachedInfoN*>(this);
    default:
      return nullptr;
  }
}

// ---- IMemoryManager

bool AdapterNative::allocateMemory(void** block, std::uint32_t size) {
  // The block is zeroed and two bytes longer than asked, so text written without a terminator
  // still ends in one: 10 bytes for five char16_t give 12, the last two zero. The memory must come
  // back through freeMemory(), which uses the matching free.
  if (block == nullptr) return false;
  // In size_t, so the two extra bytes never wrap a 32-bit size.
  *block = std::calloc(static_cast<std::size_t>(size) + 2, 1);
  return *block != nullptr;
}

void AdapterNative::freeMemory(void** block) {
  // The caller's pointer is cleared after the free, so a repeated call with the same variable does
  // nothing.
  if (block == nullptr) return;
  std::free(*block);
  *block = nullptr;
}

// ---- IPlatformInfoN, IMsgBoxN

const PlatformInfo* AdapterNative::platformInfo() noexcept {
  if (site_ == nullptr) return nullptr;
  return guardedCallback(site_, "platformInfo", static_cast<const PlatformInfo*>(nullptr), [&] {
    // The record holds bare pointers into these two strings, which are members so that the
    // pointers outlive the call. They are assigned before c_str() is taken, as an assignment may
    // move the buffer; the next call invalidates earlier pointers.
    utf8ToUtf16(host_state().appVersion(), versionText_);
    secondText_.clear();
    platformInfo_ =
        PlatformInfo{versionText_.c_str(), secondText_.c_str(), host_state().appType()};
    return static_cast<const PlatformInfo*>(&platformInfo_);
  });
}

bool AdapterNative::askConfirmation(const char16_t* text, NativeValue* answer) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "askConfirmation", false, [&] {
    json reply = json::object();
    // When the site gives no reply, the add-in's record is left alone. Otherwise its old contents
    // are cleared first so that they do not leak.
    if (!site_->askConfirmation(textOrEmpty(text), reply)) return false;
    if (answer != nullptr) {
      clearNative(*answer);
      toNative(reply, *answer);
    }
    return true;
  });
}

bool AdapterNative::showAlert(const char16_t* text) noexcept {
  if (site_ == nullptr) return false;
  return guardedCallback(site_, "showAlert", false,
                         [&] { return site_->showAlert(textOrEmpty(text)); });
}

// ---- loading and release

bool AdapterNative::load(const std::u16string& className, const std::u16string& libraryPath) {
  // An empty class name keeps the one from an earlier load().
  if (!className.empty()) className_ = className;
  if (libraryPath.empty()) return false;
  // A library that is still open is reused, which happens when release() found no function to
  // destroy the object.
  if (!module_.loaded()) module_ = LibraryHandle(utf8Path(libraryPath));
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(module_.symbol(kGetClassObject));
  // Without the entry point there is nothing to create and the library is closed. The result is
  // still true, so it does not promise an object; queries throw from extender() while there is
  // none.
  if (get_class_object == nullptr) {
    module_.reset();
    return true;
  }
  if (get_class_object(className_.c_str(), &addInObject_) == 0) return true;
  if (addInObject_ == nullptr) return true;
  auto capabilities =
      reinterpret_cast<SetPlatformCapabilitiesFn>(module_.symbol(kSetPlatformCapabilities));
  bool ok = true;
  if (capabilities != nullptr) {
    // The answer steers the start: 3 or more gives init and the language code, a lower one such as
    // 1 gives init and the locale, and -1 skips init and sets the locale.
    const int level = capabilities(3);
    if (level != -1) ok = addInObject_->init(this);
    if (level >= 3)
      addInObject_->setUserInterfaceLanguageCode(languageCode_.c_str());
    else
      addInObject_->setLocale(locale_.c_str());
  } else {
    ok = addInObject_->init(this);
    addInObject_->setLocale(locale_.c_str());
  }
  // The memory manager is passed on only after a successful init. The add-in needs it before it
  // can return texts, since takeText() frees them with this adapter's allocator.
  return ok && addInObject_->setMemoryManager(this);
}

void AdapterNative::release() {
  if (!module_.loaded() || addInObject_ == nullptr) return;
  // The order is fixed: done, then destruction, then closing the library, because the code of the
  // first two lives inside it. The early return above makes a second release() harmless.
  addInObject_->done();
  auto destroy_object = reinterpret_cast<DestroyObjectFn>(module_.symbol(kDestroyObject));
  if (destroy_object != nullptr) {
    destroy_object(&addInObject_);
    addInObject_ = nullptr;
    module_.reset();
  } else {
    // With no function to destroy the object, it is only forgotten and the library stays open, as
    // the object's code may still be in use.
    addInObject_ = nullptr;
  }
}

void AdapterNative::destroy() {
  // The adapter deletes itself, so it must have been made with new, and no member may be touched
  // after this call.
  if (module_.loaded()) release();
  delete this;
}

// ---- queries

ILanguageExtenderBase& AdapterNative::extender() {
  if (addInObject_ == nullptr) throw lib_exception("The add-in object is released", 0);
  return *addInObject_;
}

void AdapterNative::takeText(const char16_t* text, std::u16string& name) {
  // A null text leaves name unchanged. Otherwise the text is copied before its block is freed, so
  // the add-in must have allocated it through allocateMemory() and may not return a constant.
  if (text == nullptr) return;
  name = text;
  void* block = const_cast<char16_t*>(text);
  freeMemory(&block);
}

std::int32_t AdapterNative::getVersion() {
  if (addInObject_ == nullptr) throw lib_exception("The add-in object is released", 0);
  return addInObject_->getInfo();
}

void AdapterNative::getExtensionName(std::u16string& name) {
  const char16_t* text = nullptr;
  if (extender().registerExtension(&text)) takeText(text, name);
}

std::int32_t AdapterNative::getPropertyCount() { return extender().getPropertyCount(); }

void AdapterNative::getPropertyName(std::int32_t number, std::int32_t alias,
                                    std::u16string& name) {
  takeText(extender().getPropertyName(number, alias), name);
}

bool AdapterNative::isPropertyReadable(std::int32_t number) {
  return extender().isPropertyReadable(number);
}

bool AdapterNative::isPropertyWritable(std::int32_t number) {
  return extender().isPropertyWritable(number);
}

std::int32_t AdapterNative::findProperty(const std::u16string& name) {
  return extender().findProperty(name.c_str());
}

std::int32_t AdapterNative::getMethodCount() { return extender().getMethodCount(); }

void AdapterNative::getMethodName(std::int32_t number, std::int32_t alias, std::u16string& name) {
  takeText(extender().getMethodName(number, alias), name);
}

std::int32_t AdapterNative::getParamCount(std::int32_t method) {
  return extender().getParamCount(method);
}

bool AdapterNative::getParamDefaultValue(std::int32_t method, std::int32_t param, json& value) {
  ClearedValue record;
  // An add-in that sets nothing leaves the record empty, and the type test below then reports that
  // there is no default.
  extender().getParamDefaultValue(method, param, &record.value);
  fromNative(record.value, value);
  return record.value.type != kNativeEmpty;
}

bool AdapterNative::hasReturnValue(std::int32_t method) {
  return extender().hasReturnValue(method);
}

std::int32_t AdapterNative::findMethod(const std::u16string& name) {
  return extender().findMethod(name.c_str());
}

bool AdapterNative::getPropertyValue(std::int32_t number, json& value) {
  // Not found and not readable both give false here, while the COM adapter throws for a property
  // that cannot be read.
  if (number == -1 || !extender().isPropertyReadable(number)) return false;
  ClearedValue record;
  if (!extender().getPropertyValue(number, &record.value)) return false;
  return fromNative(record.value, value);
}

bool AdapterNative::setPropertyValue(std::int32_t number, const json& value) {
  ClearedValue record;
  // Converted before the checks; record frees the value on each way out, including the refusal
  // below.
  toNative(value, record.value);
  if (number == -1 || !extender().isPropertyWritable(number)) return false;
  return extender().setPropertyValue(number, &record.value);
}

bool AdapterNative::invokeMethod(std::int32_t method, json& params, json& result) {
  if (method == -1) throw lib_exception("Method not found", 0);
  ILanguageExtenderBase& ext = extender();
  const bool has_ret = ext.hasReturnValue(method);
  const std::int32_t count = ext.getParamCount(method);
  // Must precede the cast to size_t, where -1 would become an enormous vector size.
  if (count < 0 || count > kMaxParamCount) throw lib_exception("Invalid parameter count", 0);
  Records records(static_cast<std::size_t>(count));
  std::size_t filled = 0;
  if (params.is_array()) {
    arrayToNative(params, records.items);
    filled = params.size();
  } else if (!params.is_null() && !(params.is_object() && params.empty()) && count >= 1) {
    // Null and an empty object mean no argument. The count >= 1 in the condition is what makes
    // items[0] exist.
    toNative(params, records.items[0]);
    filled = 1;
  }
  // With count 3 and one argument given, defaults are fetched for 1 and 2. A default the add-in
  // does not supply stays an empty record, and the call goes ahead.
  for (std::size_t i = filled; i < records.items.size(); ++i)
    ext.getParamDefaultValue(method, static_cast<std::int32_t>(i), &records.items[i]);
  // A method without parameters gets a null pointer, since data() of an empty vector is
  // unspecified.
  NativeValue* array = count > 0 ? records.items.data() : nullptr;
  ClearedValue ret;
  bool ok = false;
  if (has_ret) {
    ok = ext.callAsFunction(method, &ret.value, array, count);
    // Converted even if the call reported failure, so the caller has to check the return value
    // before it uses result.
    fromNative(ret.value, result);
  } else {
    ok = ext.callAsProcedure(method, array, count);
  }
  // Hands over the records of all parameters, defaults included, whereas the COM adapter cuts the
  // array to the arguments given: for one of three, three records here against one value there.
  if (count > 0) nativeToArray(records.items.data(), records.items.size(), params);
  return ok;
}

}  // namespace tessaly
