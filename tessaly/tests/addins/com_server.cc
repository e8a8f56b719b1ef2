// A COM add-in server for the host's tests: three classes that differ in the
// interfaces they offer, registered through the test registry file.
//   Tessaly.TestFull    IInitDone, ILanguageExtender, ILocale and
//                       IUserInterfaceLanguage; version 2000 as a number
//   Tessaly.TestLocale  IInitDone, ILanguageExtender, ILocale; version "1500"
//   Tessaly.TestNoInit  ILanguageExtender only
// Methods: 0 Sum/Summe(a, b = 10, c = 100) -> a + b + c, and a becomes the
// sum; 1 Notify/Melden() raises an external event through the connection's
// "ExternalEvent"; 2 Fail/Fehler() -> E_FAIL.
// Properties: 0 Locale and 1 Language (read only: what the host handed in),
// 2 Counter/Zähler (read and write), 3 Secret (write only).

#include <cstring>
#include <string>

#include "platform/com/atl_class_factory.h"
#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_runtime.h"
#include "tessaly/com_add_in_interfaces.h"

// Builds one COM add-in template in three variants and hands them out through the exported entry
// points. DllGetClassObject maps a class ID to a factory, and the factory creates the matching
// TestAddIn. Its methods describe themselves from the tables below, where an element's position is
// the number a caller first looks up by name and then passes to the call and property methods. The
// object keeps the connection from init for raising events, so the event method works only between
// init and done.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace atl {
// The module is built on first use and lives in this library; DllCanUnloadNow reads its lock
// count.
CAtlModule& this_module() {
  static CAtlModule module;
  return module;
}
}  // namespace atl

namespace {

constexpr CLSID kFullClass = com::guid("{7D1E0001-5A4B-4C3D-9E8F-0A1B2C3D4E01}");
constexpr CLSID kLocaleClass = com::guid("{7D1E0001-5A4B-4C3D-9E8F-0A1B2C3D4E02}");
constexpr CLSID kNoInitClass = com::guid("{7D1E0001-5A4B-4C3D-9E8F-0A1B2C3D4E03}");

// Template argument of TestAddIn, so a variant is fixed at compile time. It selects the interface
// list and the form of the version in getInfo.
enum class Kind { kFull, kLocale, kNoInit };

// Index 0 is the English name and index 1 the German one; the alias argument of the name getters
// picks between them.
struct Names {
  const char16_t* names[2];
};
// Positions are the method numbers that callAsProcedure, callAsFunction and hasReturnValue test
// for literally, so reordering entries means changing those too.
constexpr Names kMethods[] = {{{u"Sum", u"Summe"}}, {{u"Notify", u"Melden"}}, {{u"Fail", u"Fehler"}}};
constexpr Names kProperties[] = {{{u"Locale", u"Gebietsschema"}},
                                 {{u"Language", u"Sprache"}},
                                 {{u"Counter", u"Z\u00e4hler"}},
                                 {{u"Secret", u"Geheim"}}};
// Indexed by method number after a range check against kMethods, so it needs one entry for each
// entry there.
constexpr std::int32_t kParamCounts[] = {3, 0, 0};

BSTR bstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

// The match is exact, including case, and a null name matches nothing.
bool sameText(BSTR a, const char16_t* b) { return a != nullptr && std::u16string(a) == b; }

// The bound N is deduced from the table itself. With the three entries of kMethods, 0 to 2 pass
// while -1 and 3 fail.
template <typename T, std::size_t N>
bool inRange(std::int32_t n, const T (&)[N]) {
  return n >= 0 && static_cast<std::size_t>(n) < N;
}

// All variants inherit the same four interfaces, so every override compiles for each of them; what
// differs is the interface list, chosen by K.
template <Kind K>
class TestAddIn : public atl::CComObjectRoot,
                  public ILanguageExtender,
                  public IInitDone,
                  public ILocale,
                  public IUserInterfaceLanguage {
 public:
  using interfaces = std::conditional_t<
      K == Kind::kFull,
      atl::interface_list<ILanguageExtender, IInitDone, ILocale, IUserInterfaceLanguage>,
      std::conditional_t<K == Kind::kLocale, atl::interface_list<ILanguageExtender, IInitDone, ILocale>,
                         atl::interface_list<ILanguageExtender>>>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRefused;

  // Drops the connection even when the host releases the object without calling done.
  void FinalRelease() { connection_.reset(); }

  // IInitDone
  HRESULT init(IDispatch* connection) override {
    connection_ = atl::CComPtr<IDispatch>(connection);
    return S_OK;
  }
  HRESULT reserved() override { return E_NOTIMPL; }
  HRESULT getInfo(SAFEARRAY** info) override {
    // The array has to exist already: only its element 0 is filled in here, nothing is allocated
    // for the caller.
    if (info == nullptr || *info == nullptr) return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    if (K == Kind::kFull) {
      v.vt = VT_I4;
      v.lVal = 2000;
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(u"1500");
    }
    const std::int32_t first = 0;
    const HRESULT hr = SafeArrayPutElement(*info, &first, &v);
    // SafeArrayPutElement stores its own copy, so the local string is freed here whether or not
    // the put succeeded.
    VariantClear(&v);
    return hr;
  }
  HRESULT done() override {
    connection_.reset();
    return S_OK;
  }
  // ILocale, IUserInterfaceLanguage
  HRESULT setLocale(BSTR locale) override {
    locale_ = locale != nullptr ? locale : u"";
    return S_OK;
  }
  HRESULT setUserInterfaceLanguageCode(BSTR code) override {
    language_ = code != nullptr ? code : u"";
    return S_OK;
  }

  // ILanguageExtender
  HRESULT registerExtension(BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = SysAllocString(u"ComTest");
    return S_OK;
  }
  HRESULT getPropertyCount(std::int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 4;
    return S_OK;
  }
  // An unknown name is not an error: the result is S_OK with the number -1.
  HRESULT findProperty(BSTR name, std::int32_t* number) override {
    return find(kProperties, name, number);
  }
  HRESULT getPropertyName(std::int32_t n, std::int32_t alias, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    if (!inRange(n, kProperties) || alias < 0 || alias > 1) return E_INVALIDARG;
    *name = SysAllocString(kProperties[n].names[alias]);
    return S_OK;
  }
  HRESULT getPropertyValue(std::int32_t n, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    // Set to empty before the switch, so a refused number, including the write-only 3, leaves a
    // valid empty VARIANT.
    VariantInit(value);
    switch (n) {
      case 0: value->vt = VT_BSTR; value->bstrVal = bstr(locale_); return S_OK;
      case 1: value->vt = VT_BSTR; value->bstrVal = bstr(language_); return S_OK;
      case 2: value->vt = VT_I4; value->lVal = counter_; return S_OK;
      default: return E_INVALIDARG;
    }
  }
  HRESULT setPropertyValue(std::int32_t n, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (n != 2 && n != 3) return E_INVALIDARG;
    VARIANT number;
    VariantInit(&number);
    // Converts into a local first, so the text "7" is stored as 7 and a value that can't be
    // converted leaves the old number untouched.
    const HRESULT hr = VariantChangeType(&number, value, 0, VT_I4);
    if (FAILED(hr)) return hr;
    (n == 2 ? counter_ : secret_) = number.lVal;
    return S_OK;
  }
  HRESULT isPropertyReadable(std::int32_t n, BOOL* readable) override {
    if (readable == nullptr) return E_POINTER;
    if (!inRange(n, kProperties)) return E_INVALIDARG;
    *readable = n != 3;
    return S_OK;
  }
  HRESULT isPropertyWritable(std::int32_t n, BOOL* writable) override {
    if (writable == nullptr) return E_POINTER;
    if (!inRange(n, kProperties)) return E_INVALIDARG;
    *writable = n >= 2;
    return S_OK;
  }
  HRESULT getMethodCount(std::int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 3;
    return S_OK;
  }
  HRESULT findMethod(BSTR name, std::int32_t* number) override {
    return find(kMethods, name, number);
  }
  HRESULT getMethodName(std::int32_t n, std::int32_t alias, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    if (!inRange(n, kMethods) || alias < 0 || alias > 1) return E_INVALIDARG;
    *name = SysAllocString(kMethods[n].names[alias]);
    return S_OK;
  }
  HRESULT getParamCount(std::int32_t method, std::int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    if (!inRange(method, kMethods)) return E_INVALIDARG;
    *count = kParamCounts[method];
    return S_OK;
  }
  HRESULT getParamDefaultValue(std::int32_t method, std::int32_t param, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    // An empty VARIANT with S_OK stands for a parameter without a default, as for the first one of
    // method 0.
    VariantInit(value);
    if (method == 0 && (param == 1 || param == 2)) {
      value->vt = VT_I4;
      value->lVal = param == 1 ? 10 : 100;
    }
    return S_OK;
  }
  // Method 2 reports a return value although it always fails, because its failure is produced in
  // callAsFunction.
  HRESULT hasReturnValue(std::int32_t method, BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    if (!inRange(method, kMethods)) return E_INVALIDARG;
    *has = method != 1;
    return S_OK;
  }
  HRESULT callAsProcedure(std::int32_t method, SAFEARRAY** /*params*/) override {
    if (method != 1) return E_INVALIDARG;
    return notify();
  }
  HRESULT callAsFunction(std::int32_t method, VARIANT* result, SAFEARRAY** params) override {
    if (result == nullptr || params == nullptr) return E_POINTER;
    VariantInit(result);
    // Tested before the array is looked at, so this method fails with E_FAIL even when *params is
    // null.
    if (method == 2) return E_FAIL;
    if (method != 0 || *params == nullptr) return E_INVALIDARG;
    std::int32_t sum = 0;
    // Defaults are not applied here; the array must hold all three elements. Elements 1, 10 and
    // 100 give 111.
    for (std::int32_t i = 0; i < 3; ++i) {
      VARIANT element, number;
      // VariantChangeType clears its destination before writing, so that has to be a valid VARIANT
      // beforehand.
      VariantInit(&number);
      if (FAILED(SafeArrayGetElement(*params, &i, &element))) return DISP_E_BADINDEX;
      const HRESULT hr = VariantChangeType(&number, &element, 0, VT_I4);
      // Cleared before hr is checked, so a string element is freed on the failing path too.
      VariantClear(&element);
      if (FAILED(hr)) return hr;
      sum += number.lVal;
    }
    result->vt = VT_I4;
    result->lVal = sum;
    const std::int32_t first = 0;
    // Writes the sum over the first argument, so the caller sees it changed; a failed write fails
    // the call.
    return SafeArrayPutElement(*params, &first, result);
  }

 private:
  template <std::size_t N>
  static HRESULT find(const Names (&table)[N], BSTR name, std::int32_t* number) {
    if (number == nullptr) return E_POINTER;
    *number = -1;
    for (std::size_t i = 0; i < N; ++i)
      if (sameText(name, table[i].names[0]) || sameText(name, table[i].names[1]))
        *number = static_cast<std::int32_t>(i);
    return S_OK;
  }

  HRESULT notify() {
    // Empty before init, after done, and in the variant that does not offer IInitDone.
    if (!connection_) return E_FAIL;
    OLECHAR name[] = u"ExternalEvent";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    HRESULT hr = connection_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    VARIANT args[3];
    // DISPPARAMS holds arguments in reverse, so the receiver gets "TestSrc", "evt", "data".
    const char16_t* texts[3] = {u"data", u"evt", u"TestSrc"};  // last argument first
    for (int i = 0; i < 3; ++i) {
      VariantInit(&args[i]);
      args[i].vt = VT_BSTR;
      args[i].bstrVal = SysAllocString(texts[i]);
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    hr = connection_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // The caller of Invoke keeps ownership of the arguments, so the strings are freed whatever
    // Invoke returned.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }

  atl::CComPtr<IDispatch> connection_;
  std::u16string locale_, language_;
  std::int32_t counter_ = 0, secret_ = 0;
};

template <Kind K>
HRESULT factoryFor(REFIID riid, void** object) {
  return atl::CComClassFactory::CreateFactory(&atl::CreateInstance<TestAddIn<K>>, riid, object);
}

}  // namespace

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  // The out pointer is nulled before the class is chosen, so an unknown class ID leaves null
  // behind with the error.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid == kFullClass) return factoryFor<Kind::kFull>(riid, object);
  if (clsid == kLocaleClass) return factoryFor<Kind::kLocale>(riid, object);
  if (clsid == kNoInitClass) return factoryFor<Kind::kNoInit>(riid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

TEST_EXPORT HRESULT DllCanUnloadNow() {
  return atl::this_module().GetLockCount() == 0 ? S_OK : S_FALSE;
}

// Registration lives in the test registry file; these only answer.
TEST_EXPORT HRESULT DllRegisterServer() { return S_OK; }
TEST_EXPORT HRESULT DllInstall(BOOL /*install*/, LPCOLESTR /*commandLine*/) { return S_OK; }

// The class names are joined by a vertical bar in one string; other ids give null.
TEST_EXPORT const char16_t* ComStringResource(std::uint32_t id) {
  return id == 100 ? u"Tessaly.TestFull|Tessaly.TestLocale|Tessaly.TestNoInit" : nullptr;
}

TEST_EXPORT int GetAttachType() { return 2; }
