#pragma once
// Crash dumps. Installing the handler is a no-op until dump writing exists.

namespace tessaly {

void InstallCrashHandler(bool terminate_after_dump);

}  // namespace tessaly
