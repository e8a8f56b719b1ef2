/*
 * Carries calls in both directions between a site and one COM add-in object. Towards the add-in,
 * load() creates and initialises the object, the look-ups and invokeMethod() convert between JSON
 * and VARIANT, and release() lets the object go. In the other direction the add-in calls the
 * callback interfaces directly or by name through Invoke(), and these pass on to site_ and answer
 * with HRESULTs. The small owner types at the top free BSTRs, VARIANTs and arrays when they leave
 * scope, so a throw in mid-call does not leak them. Locale and language code must be set before
 * load(), the one place that reads them.
 */
#include "tessaly/adapter_com.h"

#include <algorithm>
#include <new>

#include <nlohmann/json.hpp>

#include "platform/com/com_runtime.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"
#include "tessaly/lib_exception.h"
#include "tessaly/native_value_convert.h"
#include "tessaly/variant_convert.h"

namespace tessaly {

namespace {

using nlohmann::json;

// The longest read-failure description, terminator included.
constexpr std::size_t kDescriptionUnits = 200;

// A failing look-up of the add-in: the host's library error without text.
void checkLookUp(HRESULT hr) {
  if (FAILED(hr)) throw lib_exception("", 0);
}

// Texts from add-ins are read up to their NUL: an add-in may pass a plain
// string where a BSTR is due, and its length prefix would then be garbage.
std::u16string textOf(const OLECHAR* text) { return textOrEmpty(text); }

// Holds one BSTR and frees it at the end of the scope. Copying is deleted because two owners would
// free the same string twice.
class OwnedBstr {
 public:
  // The length is passed explicitly, so NULs inside the text survive. Allocation failure becomes
  // bad_alloc, which guarded() maps to E_OUTOFMEMORY.
  explicit OwnedBstr(const std::u16string& text)
      : b_(SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {
    if (b_ == nullptr) throw std::bad_alloc();
  }
  OwnedBstr() = default;
  ~OwnedBstr() { SysFreeString(b_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR get() const { return b_; }
  // For out parameters, on an object that is still empty: a string already held would be
  // overwritten without being freed.
  BSTR* out() { return &b_; }
  // The full length, embedded NULs included.
  std::u16string text() const { return std::u16string(b_, SysStringLen(b_)); }

 private:
  BSTR b_ = nullptr;
};

// A VARIANT that is valid from the start: VariantClear reads the type tag, so the destructor
// depends on VariantInit having run even if the add-in stored nothing.
struct OwnedVariant {
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT v;
};

// Owns whichever array it holds when it ends; add-ins may replace an in/out
// array with one of their own.
struct OwnedArray {
  // Makes a one-dimensional vector of VARIANTs with indices 0 to count - 1. The array member is
  // public because its address goes to the add-in, which may change the pointer, even to null.
  explicit OwnedArray(std::uint32_t count) : array(SafeArrayCreateVector(VT_VARIANT, 0, count)) {
    if (array == nullptr) throw std::bad_alloc();
  }
  ~OwnedArray() { SafeArrayDestroy(array); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  SAFEARRAY* array;
};

// SafeArrayPutElement stores a copy, so the caller still owns value and clears it. Unlike
// checkLookUp(), the exception keeps the HRESULT.
void putElement(SAFEARRAY* array, std::int32_t index, const VARIANT& value) {
  const HRESULT hr = SafeArrayPutElement(array, &index, &value);
  if (FAILED(hr)) throw lib_exception("", hr);
}

// Has to run before the count is cast to unsigned: -1 would otherwise ask for an array of
// 4294967295 elements. Both 0 and kMaxParamCount are accepted.
std::int32_t checkedParamCount(std::int32_t count) {
  if (count < 0 || count > kMaxParamCount) throw lib_exception("Invalid parameter count", 0);
  return count;
}

// Counts the first dimension and takes a null array as empty, so callers need no null test of
// their own.
std::uint32_t elementCount(const SAFEARRAY* array) {
  return array != nullptr ? array->rgsabound[0].cElements : 0;
}

// Callbacks run inside add-in code: nothing may be thrown across into it.
template <typename F>
HRESULT guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A BSTR argument passed through as given: a text, or nothing.
bool textArgument(const VARIANT& v, BSTR& out) {
  // The pointer is borrowed from the argument and stays valid as long as the argument does; nobody
  // further down may free it.
  if (v.vt == VT_BSTR) {
    out = v.bstrVal;
    return true;
  }
  out = nullptr;
  // An empty variant passes as a null text, while a VT_I4, for example, is refused.
  return v.vt == VT_EMPTY;
}

}  // namespace

// The new object starts without a reference, so the AddRef() here takes the one that destroy()
// later gives back. An add-in can hold further references through the callback interfaces.
IAdapterContext* AdapterCOM::create() {
  atl::CComObject<AdapterCOM>* object = nullptr;
  if (FAILED(atl::CComObject<AdapterCOM>::CreateInstance(&object))) return nullptr;
  object->AddRef();
  return object;
}

AdapterCOM::~AdapterCOM() = default;

// Runs when the last reference goes, which can be later than destroy() if the add-in still holds
// one. Until then the texts handed out by platformInfo() stay allocated.
void AdapterCOM::FinalRelease() { freePlatformTexts(); }

// Resets the record to nulls after freeing, so it can run again before new texts are stored;
// SysFreeString accepts null.
void AdapterCOM::freePlatformTexts() {
  SysFreeString(platformTexts_.appVersion);
  SysFreeString(platformTexts_.userAgent);
  platformTexts_ = AppInfoRecord{nullptr, nullptr};
}

// ---- loading and release

bool AdapterCOM::load(const std::u16string& className, const std::u16string& /*libraryPath*/) {
  // The steps depend on one another: resolve the ProgID, create the object, query its interfaces,
  // call init, then pass the language. An object without IInitDone counts as loaded and skips the
  // last two steps.
  progId_ = className;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId_.c_str(), &clsid))) return false;
  classId_ = clsid;
  atl::CComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::iid, object.put())) || !object)
    return false;
  addInObject_ = object;
  object->QueryInterface(IInitDone::iid, initDone_.put());
  object->QueryInterface(ILanguageExtender::iid, languageExtender_.put());
  if (!initDone_) return true;
  // The add-in receives this adapter as its connection and may call back during init, which is why
  // the site should be attached by now.
  if (FAILED(initDone_->init(static_cast<IAdapterCOM*>(this)))) return false;
  atl::CComPtr<IUserInterfaceLanguage> language;
  // The language code takes precedence: an object that answers IUserInterfaceLanguage gets the
  // code and is not asked for ILocale. The result of either setter does not affect the load.
  if (SUCCEEDED(initDone_->QueryInterface(IUserInterfaceLanguage::iid, language.put())) &&
      language) {
    OwnedBstr code(languageCode_);
    language->setUserInterfaceLanguageCode(code.get());
    return true;
  }
  atl::CComPtr<ILocale> locale;
  if (SUCCEEDED(initDone_->QueryInterface(ILocale::iid, locale.put())) && locale) {
    OwnedBstr text(locale_);
    locale->setLocale(text.get());
  }
  return true;
}

void AdapterCOM::release() {
  // The extender goes first, so isLoaded() is already false while done runs. A second release()
  // finds initDone_ null and does not call done again, which lets destroy() follow an explicit
  // release().
  languageExtender_.reset();
  HRESULT hr = S_OK;
  if (initDone_) hr = initDone_->done();
  // Every reference goes even when done fails, so the library can unload.
  initDone_.reset();
  addInObject_.reset();
  CoFreeUnusedLibraries();
  // Throws last, after the references are dropped and the libraries have had their chance to
  // unload.
  checkLookUp(hr);
}

void AdapterCOM::destroy() {
  try {
    release();
  } catch (...) {
    // The site is going away; a failing done has no one left to answer.
  }
  // Several bases bring their own Release(), so the cast names one of them. This gives back the
  // reference from create(), and the object may be gone afterwards.
  static_cast<IAdapterCOM*>(this)->Release();
}

// ---- look-ups

ILanguageExtender& AdapterCOM::extender() {
  // Turns a call made before load() or after release() into an exception instead of a null
  // dereference. Inside add-in callbacks call() makes its own test and answers E_FAIL.
  if (!languageExtender_) throw lib_exception("The add-in object is released", 0);
  return *languageExtender_.get();
}

std::int32_t AdapterCOM::getVersion() {
  if (!initDone_) return 0;
  // getInfo fills an array of three elements, of which element 0 is read as the version. The
  // pointer is tested again afterwards because the add-in may have replaced or cleared it.
  OwnedArray info(3);
  initDone_->getInfo(&info.array);
  const std::int32_t first = 0;
  OwnedVariant element;
  if (info.array == nullptr || FAILED(SafeArrayGetElement(info.array, &first, &element.v)))
    return 0;
  OwnedVariant version;
  // Converting to VT_I4 accepts a version given in another type; the text "2000", for instance,
  // comes back as 2000.
  if (SUCCEEDED(VariantChangeType(&version.v, &element.v, 0, VT_I4))) return version.v.lVal;
  return element.v.lVal;
}

void AdapterCOM::getExtensionName(std::u16string& name) {
  // Returns quietly without an extender, where the other look-ups throw through extender().
  if (!languageExtender_) return;
  OwnedBstr text;
  checkLookUp(languageExtender_->registerExtension(text.out()));
  if (text.get() != nullptr) name = text.text();
}

std::int32_t AdapterCOM::getPropertyCount() {
  std::int32_t count = 0;
  checkLookUp(extender().getPropertyCount(&count));
  return count;
}

void AdapterCOM::getPropertyName(std::int32_t number, std::int32_t alias, std::u16string& name) {
  OwnedBstr text;
  checkLookUp(extender().getPropertyName(number, alias, text.out()));
  if (text.get() != nullptr) name = text.text();
}

bool AdapterCOM::isPropertyReadable(std::int32_t number) {
  // Starts at 0, so an add-in that reports success without storing an answer counts as not
  // readable.
  BOOL readable = 0;
  checkLookUp(extender().isPropertyReadable(number, &readable));
  return readable != 0;
}

bool AdapterCOM::isPropertyWritable(std::int32_t number) {
  BOOL writable = 0;
  checkLookUp(extender().isPropertyWritable(number, &writable));
  return writable != 0;
}

std::int32_t AdapterCOM::findProperty(const std::u16string& name) {
  OwnedBstr text(name);
  // Stays -1 when the add-in succeeds without storing a number; invokeMethod() treats the same
  // value from findMethod() as not found.
  std::int32_t number = -1;
  checkLookUp(extender().findProperty(text.get(), &number));
  return number;
}

std::int32_t AdapterCOM::getMethodCount() {
  std::int32_t count = 0;
  checkLookUp(extender().getMethodCount(&count));
  return count;
}

void AdapterCOM::getMethodName(std::int32_t number, std::int32_t alias, std::u16string& name) {
  OwnedBstr text;
  checkLookUp(extender().getMethodName(number, alias, text.out()));
  if (text.get() != nullptr) name = text.text();
}

std::int32_t AdapterCOM::getParamCount(std::int32_t method) {
  std::int32_t count = 0;
  checkLookUp(extender().getParamCount(method, &count));
  return count;
}

bool AdapterCOM::getParamDefaultValue(std::int32_t method, std::int32_t param, json& value) {
  OwnedVariant v;
  // The HRESULT is not checked. An add-in that stores nothing leaves the variant VT_EMPTY, and the
  // return value then says there is no default.
  extender().getParamDefaultValue(method, param, &v.v);
  fromVariant(v.v, value);
  return v.v.vt != VT_EMPTY;
}

bool AdapterCOM::hasReturnValue(std::int32_t method) {
  BOOL has = 0;
  checkLookUp(extender().hasReturnValue(method, &has));
  return has != 0;
}

std::int32_t AdapterCOM::findMethod(const std::u16string& name) {
  OwnedBstr text(name);
  std::int32_t number = -1;
  checkLookUp(extender().findMethod(text.get(), &number));
  return number;
}

bool AdapterCOM::getPropertyValue(std::int32_t number, json& value) {
  // Asks the add-in first and throws on refusal, where the native adapter returns false for the
  // same case.
  if (!isPropertyReadable(number)) throw lib_exception("Property is not readable", 0);
  OwnedVariant v;
  const HRESULT hr = extender().getPropertyValue(number, &v.v);
  fromVariant(v.v, value);
  // Compares with S_OK exactly, so S_FALSE counts as failure although SUCCEEDED would accept it.
  // setPropertyValue() and invokeMethod() follow the same rule.
  return hr == S_OK;
}

bool AdapterCOM::setPropertyValue(std::int32_t number, const json& value) {
  if (!isPropertyWritable(number)) throw lib_exception("Property is not writable", 0);
  OwnedVariant v;
  toVariant(value, v.v);
  return extender().setPropertyValue(number, &v.v) == S_OK;
}

bool AdapterCOM::invokeMethod(std::int32_t method, json& params, json& result) {
  if (method == -1) throw lib_exception("Method not found", 0);
  ILanguageExtender& ext = extender();
  // The count comes from the add-in, so it is range-checked before it sizes the array and bounds
  // the loop over defaults.
  const std::int32_t count = checkedParamCount(getParamCount(method));
  OwnedArray args(static_cast<std::uint32_t>(count));
  // Counts the arguments the caller gave. It decides where the defaults begin and how many values
  // go back in params.
  std::size_t filled = 0;
  if (params.is_array()) {
    const json copy = copyArray(params);
    arrayToSafeArray(copy, args.array);
    filled = copy.size();
  } else if (!params.is_null() && !(params.is_object() && params.empty()) && count >= 1) {
    // A single value becomes argument 0. Null and an empty object mean no argument, and a method
    // without parameters ignores the value.
    OwnedVariant v;
    toVariant(params, v.v);
    putElement(args.array, 0, v.v);
    filled = 1;
  }
  // Fills the rest with the add-in's defaults: with count 4 and two arguments given, i runs over 2
  // and 3. A failing default ends the call here, before the method runs.
  for (std::size_t i = filled; i < static_cast<std::size_t>(count); ++i) {
    OwnedVariant v;
    checkLookUp(ext.getParamDefaultValue(method, static_cast<std::int32_t>(i), &v.v));
    putElement(args.array, static_cast<std::int32_t>(i), v.v);
  }
  HRESULT hr = S_OK;
  if (hasReturnValue(method)) {
    OwnedVariant ret;
    hr = ext.callAsFunction(method, &ret.v, &args.array);
    // Converted whether or not the call succeeded; if the add-in stored nothing, this is the
    // conversion of an empty variant.
    fromVariant(ret.v, result);
  } else {
    hr = ext.callAsProcedure(method, &args.array);
  }
  if (count > 0) {
    // Returns the arguments as the add-in left them, cut to the number given. With count 3 and the
    // single value 5 passed in, params becomes an array of one element and the two defaults are
    // dropped. If the add-in handed back a shorter array, empty objects fill the gap.
    json after;
    safeArrayToArray(args.array, after);
    after.get_ref<json::array_t&>().resize(filled, json::object());
    params = std::move(after);
  }
  return hr == S_OK;
}

// ---- IDispatch

HRESULT AdapterCOM::GetTypeInfoCount(std::uint32_t* count) {
  // Reports no type information, so callers have to look names up through GetIDsOfNames();
  // GetTypeInfo() fails to match.
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT AdapterCOM::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_FAIL;
}

HRESULT AdapterCOM::GetIDsOfNames(REFIID, OLECHAR** names, std::uint32_t count, LCID,
                                  DISPID* ids) {
  if (count > 0 && (names == nullptr || ids == nullptr)) return E_POINTER;
  HRESULT hr = S_OK;
  // Goes on after an unknown name so that the whole of ids is filled: for three names with the
  // second unknown, ids[1] is DISPID_UNKNOWN, the others hold their ids, and the result is
  // DISP_E_UNKNOWNNAME.
  for (std::uint32_t i = 0; i < count; ++i) {
    ids[i] = findAppDispatchId(names[i]);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT AdapterCOM::Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO*, std::uint32_t* argError) {
  const AppDispatchRow* row = findAppDispatchRow(id);
  // The method bit must be set, but others may accompany it: flags 3, method with property get,
  // passes, and 2, property get alone, does not.
  if (row == nullptr || !row->method || (flags & DISPATCH_METHOD) == 0)
    return DISP_E_MEMBERNOTFOUND;
  if (params != nullptr && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  return guarded([&]() -> HRESULT {
    // Owns the collected arguments until invokeRow() returns, so the texts and pointers borrowed
    // from them stay valid during the call.
    DispatchArguments args;
    const HRESULT hr = args.collect(*row, params, argError);
    if (FAILED(hr)) return hr;
    return invokeRow(id, args, result, argError);
  });
}

HRESULT AdapterCOM::invokeRow(DISPID id, DispatchArguments& args, VARIANT* result,
                              std::uint32_t* argError) {
  // Text arguments pass through unconverted, so one of another type is
  // refused here rather than read as a text.
  BSTR text[3] = {nullptr, nullptr, nullptr};
  const auto texts = [&](std::initializer_list<std::uint32_t> positions) -> bool {
    std::uint32_t slot = 0;
    // Slots are filled in the order of the list, not by position: for {1, 2}, args[1] lands in
    // text[0] and args[2] in text[1]. A list may name at most three positions, the size of text.
    for (std::uint32_t i : positions) {
      if (!textArgument(args[i], text[slot++])) {
        if (argError != nullptr) *argError = i;
        return false;
      }
    }
    return true;
  };
  // Results go to a scratch value when the caller wants none.
  OwnedVariant scratch;
  VARIANT* out = result != nullptr ? result : &scratch.v;
  switch (id) {
    case kDispRegisterProfileAs:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return RegisterProfileAs(text[0]);
    case kDispRead:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return Read(text[0], out, nullptr);
    case kDispWrite:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return Write(text[0], &args[1]);
    case kDispAddError:
      if (!texts({1, 2})) return DISP_E_TYPEMISMATCH;
      if (site_ == nullptr) return E_FAIL;
      return site_->AddError(static_cast<std::uint16_t>(args[0].iVal), textOf(text[0]),
                             textOf(text[1]), args[3].lVal)
                 ? S_OK
                 : E_FAIL;
    case kDispSetEventBufferDepth:
      return SetEventBufferDepth(args[0].lVal);
    case kDispGetEventBufferDepth: {
      // The depth is written through the caller's pointer, so the exact by-reference type is
      // required; any other type would make plVal meaningless. The target changes only on success.
      if (args[0].vt != (VT_BYREF | VT_I4) || args[0].plVal == nullptr) {
        if (argError != nullptr) *argError = 0;
        return DISP_E_TYPEMISMATCH;
      }
      std::int32_t depth = 0;
      const HRESULT hr = GetEventBufferDepth(&depth);
      if (SUCCEEDED(hr)) *args[0].plVal = depth;
      return hr;
    }
    case kDispCleanEventBuffer:
      return CleanEventBuffer();
    case kDispExternalEvent:
      if (!texts({0, 1, 2})) return DISP_E_TYPEMISMATCH;
      return ExternalEvent(text[0], text[1], text[2]);
    case kDispSetStatusLine:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return SetStatusLine(text[0]);
    case kDispResetStatusLine:
      return ResetStatusLine();
    case kDispCall:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return call(text[0], &args[1], out);
    case kDispGetPropVal:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return getPropVal(text[0], out);
    case kDispSetPropVal:
      if (!texts({0})) return DISP_E_TYPEMISMATCH;
      return setPropVal(text[0], &args[1]);
    default:  // the window operations
      return E_NOTIMPL;
  }
}

// ---- callbacks of the add-in

HRESULT AdapterCOM::SetEventBufferDepth(std::int32_t depth) {
  // Without a site this fails like a refusal by the site. The test sits inside the lambda, and &&
  // keeps the null pointer from being used.
  return guarded([&] { return site_ != nullptr && site_->SetEventBufferDepth(depth) ? S_OK : E_FAIL; });
}

HRESULT AdapterCOM::GetEventBufferDepth(std::int32_t* depth) {
  if (depth == nullptr) return E_POINTER;
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    *depth = site_->GetEventBufferDepth();
    return S_OK;
  });
}

HRESULT AdapterCOM::ExternalEvent(BSTR source, BSTR message, BSTR data) {
  return guarded([&] {
    return site_ != nullptr && site_->ExternalEvent(textOf(source), textOf(message), textOf(data))
               ? S_OK
               : E_FAIL;
  });
}

HRESULT AdapterCOM::CleanEventBuffer() {
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    site_->CleanEventBuffer();
    return S_OK;
  });
}

HRESULT AdapterCOM::SetStatusLine(BSTR text) {
  return guarded([&] { return site_ != nullptr && site_->SetStatusLine(textOf(text)) ? S_OK : E_FAIL; });
}

HRESULT AdapterCOM::ResetStatusLine() {
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    site_->ResetStatusLine();
    return S_OK;
  });
}

HRESULT AdapterCOM::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
  if (site_ == nullptr) return E_FAIL;
  if (value == nullptr) return E_POINTER;
  return guarded([&] {
    // Treats value as uninitialised and does not free earlier contents, so the caller must pass an
    // empty variant.
    VariantInit(value);
    const std::u16string key = textOf(name);
    json answer = json::object();
    const bool ok = site_->Read(key, answer);
    // Stored even when the site could not read the name; the variant then holds the conversion of
    // whatever answer contains.
    toVariant(answer, *value);
    // A failed read is reported as an error only to a caller that passes a log.
    if (ok || log == nullptr) return S_OK;
    std::u16string description = u"Fail to read property '" + key + u"'";
    // Keeps 199 units, one less than the limit, for the terminator. The fixed wording takes 24
    // units, so a key of 175 fits exactly and a key of 176 loses the closing quote.
    if (description.size() > kDescriptionUnits - 1) description.resize(kDescriptionUnits - 1);
    OwnedBstr source(u"Tq");
    OwnedBstr text(description);
    EXCEPINFO info{};
    info.bstrSource = source.get();
    info.bstrDescription = text.get();
    // Both texts in info belong to this scope and are freed right after the call, so the log has
    // to copy what it keeps.
    log->AddError(key.c_str(), &info);
    return E_FAIL;
  });
}

HRESULT AdapterCOM::Write(LPCOLESTR name, VARIANT* value) {
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    json converted = json::object();
    if (value != nullptr) fromVariant(*value, converted);
    return site_->Write(textOf(name), converted) ? S_OK : E_FAIL;
  });
}

HRESULT AdapterCOM::RegisterProfileAs(BSTR name) {
  return guarded([&] { return site_ != nullptr && site_->RegisterProfileAs(textOf(name)) ? S_OK : E_FAIL; });
}

HRESULT AdapterCOM::getPropVal(BSTR name, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    json answer = json::object();
    // Unlike Read(), a name the site cannot read fails here without a log, and value is left
    // untouched.
    if (!site_->Read(textOf(name), answer)) return E_FAIL;
    VariantInit(value);
    toVariant(answer, *value);
    return S_OK;
  });
}

HRESULT AdapterCOM::setPropVal(BSTR name, VARIANT* value) {
  return guarded([&] {
    if (site_ == nullptr) return E_FAIL;
    json converted = json::object();
    if (value != nullptr) fromVariant(*value, converted);
    return site_->Write(textOf(name), converted) ? S_OK : E_FAIL;
  });
}

HRESULT AdapterCOM::call(BSTR name, VARIANT* params, VARIANT* result) {
  // Lets the add-in run one of its own methods by name. Arguments stay VARIANTs throughout with no
  // JSON step, and problems come back as HRESULTs instead of the exceptions invokeMethod() throws.
  return guarded([&]() -> HRESULT {
    if (!languageExtender_) return E_FAIL;
    ILanguageExtender& ext = *languageExtender_.get();
    OwnedBstr methodName(textOf(name));
    std::int32_t method = -1;
    if (FAILED(ext.findMethod(methodName.get(), &method)) || method == -1)
      return DISP_E_MEMBERNOTFOUND;
    std::int32_t count = 0;
    HRESULT hr = ext.getParamCount(method, &count);
    if (FAILED(hr)) return hr;
    if (count < 0 || count > kMaxParamCount) return E_INVALIDARG;
    // The dispatch table hands the array over by reference.
    VARIANT* holder = params;
    // From here on holder is the variant that really contains the array, and it is also the one
    // that receives the changed array at the end.
    if (holder != nullptr && holder->vt == (VT_BYREF | VT_VARIANT)) holder = holder->pvarVal;
    const SAFEARRAY* given =
        holder != nullptr && holder->vt == (VT_ARRAY | VT_VARIANT) ? holder->parray : nullptr;
    // Comes before any element is addressed, because lower bound plus index is narrowed to 32 bits
    // below.
    if (!arrayIndicesFit(given)) return DISP_E_BADINDEX;
    const std::uint32_t givenCount = elementCount(given);
    OwnedArray args(static_cast<std::uint32_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      OwnedVariant v;
      if (static_cast<std::uint32_t>(i) < givenCount) {
        // The caller's array may start at any lower bound, while args starts at 0: with lower
        // bound 1, i = 0 reads element 1. The sum is made in 64 bits so that it cannot overflow.
        const auto at = static_cast<std::int32_t>(std::int64_t{given->rgsabound[0].lLbound} + i);
        SafeArrayGetElement(given, &at, &v.v);
      } else {
        ext.getParamDefaultValue(method, i, &v.v);
      }
      if (FAILED(SafeArrayPutElement(args.array, &i, &v.v))) return DISP_E_TYPEMISMATCH;
    }
    BOOL has = 0;
    hr = ext.hasReturnValue(method, &has);
    if (FAILED(hr)) return hr;
    OwnedVariant ret;
    hr = has != 0 ? ext.callAsFunction(method, &ret.v, &args.array)
                  : ext.callAsProcedure(method, &args.array);
    if (FAILED(hr)) return hr;
    if (result != nullptr) {
      // VariantCopy clears its target first, so the target must be initialised or stray bytes
      // would be freed. After a procedure ret is still empty, and so is result.
      VariantInit(result);
      VariantCopy(result, &ret.v);
    }
    if (given == nullptr) return hr;
    // The add-in may have handed back an array of its own.
    if (!arrayIndicesFit(args.array)) return DISP_E_BADINDEX;
    // The array handed back has the caller's element count, not the method's. Given 5 values for 3
    // parameters, the first 3 are copied and the last 2 stay empty; given 1 for 3, the defaults
    // are left out.
    SAFEARRAY* after = SafeArrayCreateVector(VT_VARIANT, 0, givenCount);
    if (after == nullptr) return E_OUTOFMEMORY;
    const std::uint32_t back = std::min(givenCount, elementCount(args.array));
    for (std::uint32_t i = 0; i < back; ++i) {
      OwnedVariant v;
      const auto at =
          static_cast<std::int32_t>(std::int64_t{args.array->rgsabound[0].lLbound} + i);
      const auto to = static_cast<std::int32_t>(i);
      SafeArrayGetElement(args.array, &at, &v.v);
      hr = SafeArrayPutElement(after, &to, &v.v);
    }
    // Destroys the old array, so given must not be used past this point; givenCount was taken
    // earlier for that reason. The new array then belongs to holder.
    VariantClear(holder);
    holder->vt = VT_ARRAY | VT_VARIANT;
    holder->parray = after;
    return hr;
  });
}

HRESULT AdapterCOM::AddError(LPCOLESTR, EXCEPINFO* info) {
  if (info == nullptr) return E_POINTER;
  return guarded([&] {
    // The property name from the interface is not passed on. The texts in info are read here and
    // not freed.
    return site_ != nullptr && site_->AddError(info->wCode, textOf(info->bstrSource),
                                               textOf(info->bstrDescription), info->scode)
               ? S_OK
               : E_FAIL;
  });
}

HRESULT AdapterCOM::GetAppMainFrame(std::int32_t*) { return E_NOTIMPL; }
HRESULT AdapterCOM::GetAppMDIFrame(std::int32_t*) { return E_NOTIMPL; }
HRESULT AdapterCOM::CreateAddInWindow(BSTR, BSTR, std::int32_t, std::int32_t, IUnknown** window) {
  if (window != nullptr) *window = nullptr;
  return E_NOTIMPL;
}

HRESULT AdapterCOM::askConfirmation(BSTR text, VARIANT* answer) {
  if (site_ == nullptr) return E_NOTIMPL;
  return guarded([&] {
    json reply = json::object();
    const bool ok = site_->askConfirmation(textOf(text), reply);
    // The answer is filled even when the site reports failure, so the caller must look at the
    // HRESULT before using it.
    if (answer != nullptr) {
      VariantInit(answer);
      toVariant(reply, *answer);
    }
    return ok ? S_OK : E_FAIL;
  });
}

HRESULT AdapterCOM::showAlert(BSTR text) {
  if (site_ == nullptr) return E_NOTIMPL;
  return guarded([&] { return site_->showAlert(textOf(text)) ? S_OK : E_FAIL; });
}

HRESULT AdapterCOM::platformInfo(AppInfoRecord** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (site_ == nullptr) return E_FAIL;
  return guarded([&] {
    std::u16string version;
    utf8ToUtf16(host_state().appVersion(), version);
    // Texts from an earlier call are freed here, which ends the life of what that call handed out.
    freePlatformTexts();
    platformTexts_.appVersion =
        SysAllocStringLen(version.data(), static_cast<std::uint32_t>(version.size()));
    platformTexts_.userAgent = SysAllocStringLen(nullptr, 0);
    if (platformTexts_.appVersion == nullptr || platformTexts_.userAgent == nullptr) {
      // If one allocation fails the other is freed as well, so a half-filled record is not handed
      // out and *info stays null.
      freePlatformTexts();
      return E_OUTOFMEMORY;
    }
    *info = &platformTexts_;
    return S_OK;
  });
}

HRESULT AdapterCOM::attachedInfo(std::int32_t* info) {
  if (info == nullptr) return E_POINTER;
  *info = 0;
  return S_OK;
}

}  // namespace tessaly
