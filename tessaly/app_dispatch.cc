/*
 * Resolves the names and ids by which a COM add-in calls the host against one constant table, and
 * turns a call's arguments into the types the table declares. A name leads to an id, the id to a
 * row, and the row's count and types steer collect as it fills the argument slots. The lookups
 * share nothing but the table, while each DispatchArguments object owns its slots.
 */
#include "tessaly/app_dispatch.h"

namespace tessaly {

namespace {

constexpr VARTYPE kRefVariant = VT_BYREF | VT_VARIANT;
constexpr VARTYPE kRefI4 = VT_BYREF | VT_I4;

// An argCount may not exceed kMaxDispatchArgs, because collect indexes both the row's types and
// its own slots up to it.
constexpr AppDispatchRow kAppDispatch[] = {
    {kDispAppDispatch, u"AppDispatch", false, 0, {}},
    {kDispRegisterProfileAs, u"RegisterProfileAs", true, 1, {VT_BSTR}},
    {kDispRead, u"Read", true, 3, {VT_BSTR, kRefVariant, VT_UNKNOWN}},
    {kDispWrite, u"Write", true, 2, {VT_BSTR, VT_VARIANT}},
    {kDispAddError, u"AddError", true, 4, {VT_I2, VT_BSTR, VT_BSTR, VT_I4}},
    {kDispSetEventBufferDepth, u"SetEventBufferDepth", true, 1, {VT_I4}},
    {kDispGetEventBufferDepth, u"GetEventBufferDepth", true, 1, {kRefI4}},
    {kDispCleanEventBuffer, u"CleanEventBuffer", true, 0, {}},
    {kDispExternalEvent, u"ExternalEvent", true, 3, {VT_BSTR, VT_BSTR, VT_BSTR}},
    {kDispSetStatusLine, u"SetStatusLine", true, 1, {VT_BSTR}},
    {kDispResetStatusLine, u"ResetStatusLine", true, 0, {}},
    {kDispGetAppMainFrame, u"GetAppMainFrame", true, 1, {kRefI4}},
    {kDispGetAppMDIFrame, u"GetAppMDIFrame", true, 1, {kRefI4}},
    {kDispCreateAddInWindow, u"CreateAddInWindow", true, 0, {}},
    {kDispCall, u"call", true, 2, {VT_BSTR, kRefVariant}},
    {kDispGetPropVal, u"getPropVal", true, 2, {VT_BSTR, VT_VARIANT}},
    {kDispSetPropVal, u"setPropVal", true, 2, {VT_BSTR, VT_VARIANT}},
};

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool sameName(const OLECHAR* a, const char16_t* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (foldAscii(*a) != foldAscii(*b)) return false;
  // Both must end together, or "Read" would match a longer name that starts with it.
  return *a == 0 && *b == 0;
}

// Types passed through untouched: by reference, texts, VARIANTs, IUnknown.
bool passedAsGiven(VARTYPE declared) { return (declared & 0x400C) != 0; }

}  // namespace

const AppDispatchRow* findAppDispatchRow(DISPID id) {
  for (const AppDispatchRow& row : kAppDispatch)
    if (row.id == id) return &row;
  return nullptr;
}

DISPID findAppDispatchId(const OLECHAR* name) {
  if (name == nullptr) return DISPID_UNKNOWN;
  for (const AppDispatchRow& row : kAppDispatch)
    if (sameName(name, row.name)) return row.id;
  return DISPID_UNKNOWN;
}

DispatchArguments::DispatchArguments() {
  // VariantCopy and VariantClear look at a slot's old type, so it must be valid before first use.
  for (VARIANT& v : items_) VariantInit(&v);
}

DispatchArguments::~DispatchArguments() { clear(); }

void DispatchArguments::clear() {
  for (VARIANT& v : items_) VariantClear(&v);
}

HRESULT DispatchArguments::collect(const AppDispatchRow& row, const DISPPARAMS* params,
                                   std::uint32_t* argError) {
  const std::uint32_t given = params != nullptr && params->rgvarg != nullptr ? params->cArgs : 0;
  for (std::uint32_t i = 0; i < row.argCount && i < given; ++i) {
    // With three given, i = 0 reads rgvarg[2]; arguments beyond the row's count are never read.
    const VARIANT& source = params->rgvarg[given - 1 - i];
    const VARTYPE declared = row.args[i];
    // Only VT_I2 and VT_I4 entries are converted; a slot declared VT_BSTR keeps whatever type the
    // caller passed.
    const HRESULT hr = passedAsGiven(declared)
                           ? VariantCopy(&items_[i], &source)
                           : VariantChangeType(&items_[i], &source, 0, declared);
    if (FAILED(hr)) {
      clear();
      if (argError != nullptr) *argError = i;
      return DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

}  // namespace tessaly
