#pragma once
// Build profiles of the shared engine sources. The legacy generation compiles
// the same sources a second time with SONARO_LEGACY=1; its names then live in
// an inline namespace, so both generations link into one program without
// sharing a mangled name.

#ifndef SONARO_LEGACY
#define SONARO_LEGACY 0
#endif

#if SONARO_LEGACY
#define SONARO_PROFILE_BEGIN inline namespace legacy {
#define SONARO_PROFILE_END }
#else
#define SONARO_PROFILE_BEGIN
#define SONARO_PROFILE_END
#endif
