// The host's COM module: its lock count follows the connection objects the
// host has made for COM add-ins.

#include "platform/com/atl_module.h"

namespace atl {

CAtlModule& this_module() {
  static CAtlModule module;
  return module;
}

}  // namespace atl
