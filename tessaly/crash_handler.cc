#include "tessaly/crash_handler.h"

namespace tessaly {

void InstallCrashHandler(bool /*terminate_after_dump*/) {}

}  // namespace tessaly
