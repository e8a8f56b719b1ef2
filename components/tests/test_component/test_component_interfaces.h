#pragma once
// What the test component offers, shared by the component and the test.

#include "platform/com/com_unknown.h"

namespace test_component {

inline constexpr CLSID kWidgetClsid = com::guid("{7C000001-0000-4000-8000-0000000000C1}");
inline constexpr CLSID kLonerClsid = com::guid("{7C000001-0000-4000-8000-0000000000C2}");
inline constexpr CLSID kServiceClsid = com::guid("{7C000001-0000-4000-8000-0000000000C3}");
inline constexpr GUID kWidgetCategory = com::guid("{7C000001-0000-4000-8000-0000000000CA}");

class ITestWidget : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{7C000001-0000-4000-8000-0000000000A1}");
  virtual std::int32_t Value() = 0;
  virtual void SetValue(std::int32_t value) = 0;
};

class ITestService : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{7C000001-0000-4000-8000-0000000000A2}");
  virtual std::int32_t Answer() = 0;
};

}  // namespace test_component

// Implemented by the test program: the component reports its hooks and
// object destructions through it.
extern "C" __attribute__((weak)) void components_test_event(const char* text);
