#pragma once
// Crash dumps: a fatal signal (on an alternate stack, so a stack overflow is
// caught too) or the terminate handler writes one dump of the process into
// the dump directory and, with terminate-after-dump, ends it with exit code 1.
//
// The dump path is worked out ahead: the main thread calls
// UpdateCrashDumpPath whenever HostState's dumpPath or componentPath change.
// A dump never replaces an earlier file: the name then gets ".2", ".3", ...
// before ".mdmp". Writable data segments of loaded files are written only
// when the environment variable TESSALY_DUMP_DATA_SEGMENTS is "1" at install.

#include <string>

namespace tessaly {

// Once per process, on the main thread; later calls only change the flag.
void InstallCrashHandler(bool terminate_after_dump);
// An alternate signal stack for the calling thread, released when the thread
// ends. Every host thread that runs add-in code calls it at its start.
void InstallThreadCrashStack();
void UpdateCrashDumpPath();
// Where the next dump of this process would go ("" when nowhere).
std::string CrashDumpPath();

}  // namespace tessaly
