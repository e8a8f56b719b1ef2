#pragma once
// The "AppDispatch" table: the named operations a COM add-in reaches through
// the host's IDispatch, and how Invoke's arguments become the table's
// argument types.

#include <array>
#include <cstdint>

#include "platform/com/com_dispatch.h"

namespace tessaly {

enum AppDispatchId : DISPID {
  kDispAppDispatch = 1,
  kDispRegisterProfileAs = 2,
  kDispRead = 3,
  kDispWrite = 4,
  kDispAddError = 5,
  kDispSetEventBufferDepth = 6,
  kDispGetEventBufferDepth = 7,
  kDispCleanEventBuffer = 8,
  kDispExternalEvent = 9,
  kDispSetStatusLine = 10,
  kDispResetStatusLine = 11,
  kDispGetAppMainFrame = 12,
  kDispGetAppMDIFrame = 13,
  kDispCreateAddInWindow = 14,
  kDispCall = 15,
  kDispGetPropVal = 16,
  kDispSetPropVal = 17,
};

constexpr std::size_t kMaxDispatchArgs = 4;

struct AppDispatchRow {
  DISPID id;
  const char16_t* name;
  bool method;
  std::uint32_t argCount;
  std::array<VARTYPE, kMaxDispatchArgs> args;
};

// Null for an id not in the table.
const AppDispatchRow* findAppDispatchRow(DISPID id);
// Names match without regard to ASCII case; DISPID_UNKNOWN when absent.
DISPID findAppDispatchId(const OLECHAR* name);

// The arguments of one call in the table's order, owned and cleared at the
// end of the call. Missing ones are VT_EMPTY.
class DispatchArguments {
 public:
  DispatchArguments();
  ~DispatchArguments();
  DispatchArguments(const DispatchArguments&) = delete;
  DispatchArguments& operator=(const DispatchArguments&) = delete;

  // Takes the caller's arguments (given last first) for `row`: by-reference,
  // text, VARIANT and IUnknown arguments are copied as they are, the others
  // converted to their declared type. On a failed conversion everything is
  // cleared, *argError (when given) names the argument and the answer is
  // DISP_E_TYPEMISMATCH.
  HRESULT collect(const AppDispatchRow& row, const DISPPARAMS* params, std::uint32_t* argError);
  VARIANT& operator[](std::size_t i) { return items_[i]; }

 private:
  void clear();
  std::array<VARIANT, kMaxDispatchArgs> items_;
};

}  // namespace tessaly
