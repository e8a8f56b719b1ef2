#pragma once
// Keeps the platform runtime up: the runtime starts with the first live
// manager and stops with the last one. A program builds one on its main
// thread before anything else of the runtime and destroys it last.

#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API CoreInitManager {
 public:
  CoreInitManager();
  ~CoreInitManager();
  CoreInitManager(const CoreInitManager&) = delete;
  CoreInitManager& operator=(const CoreInitManager&) = delete;
};

// Whether some CoreInitManager is alive.
KORVEL_API bool runtime_running();

}  // namespace core
