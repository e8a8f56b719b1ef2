#pragma once
// Writes the host's own crash dump format, from a signal handler: only
// async-signal-safe calls, no allocation. Little-endian, x86-64:
//
//   header (48 bytes): "TQDM", u32 version 1, u32 stream count, u32 flags
//     (bit 0: data segments included), u32 signal (0 after terminate),
//     i32 signal code, u64 fault address, u32 pid, u32 thread id,
//     u64 seconds since 1970
//   streams, each a 24-byte head {u32 kind, u32 0, u64 address, u64 size}
//   followed by size bytes:
//     1 registers: the general registers of the crash context (23 x u64)
//     2 memory map: the text of /proc/self/maps
//     3 stack: the crashing thread's stack from its stack pointer up
//     4 data segment: a writable mapping of a loaded file (only when asked)

#include <signal.h>

#include <cstdint>

namespace tessaly {

inline constexpr std::uint32_t kDumpStreamRegisters = 1;
inline constexpr std::uint32_t kDumpStreamMemoryMap = 2;
inline constexpr std::uint32_t kDumpStreamStack = 3;
inline constexpr std::uint32_t kDumpStreamDataSegment = 4;

struct CrashInfo {
  int signal = 0;
  int code = 0;
  std::uintptr_t faultAddress = 0;
  std::uintptr_t stackPointer = 0;
  // Registers of the crash; null after terminate (written as zeros but for
  // the stack pointer).
  const ucontext_t* context = nullptr;
};

// Writes one dump to an open file; false when a write failed.
bool WriteCrashDumpFile(int fd, const CrashInfo& info, bool dataSegments);

}  // namespace tessaly
