#pragma once
// The platform's server-side service object, created through the process
// object with (kServerApplicationClass, IServerApplication::iid).

#include <cstdint>

#include "platform/com/com_unknown.h"

namespace core {

inline constexpr CLSID kServerApplicationClass =
    com::guid("{154C16F6-9554-46CC-8D13-38C7BBE891E6}");

class IServerApplication : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{8C40A3C3-E5F7-4309-80AC-1FE384D9B29B}");

  // Serves with the program's arguments (argv[argc] is null) for the
  // application `application`; returns when the service has finished. It
  // reports its outcome through core::set_exit_code.
  virtual std::int32_t run(int argc, const char* const* argv, const GUID& application) = 0;

 protected:
  ~IServerApplication() = default;
};

}  // namespace core
