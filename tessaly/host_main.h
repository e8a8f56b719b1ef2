#pragma once
// The host process from its arguments to its exit code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// A plain decimal number that fits in 64 bits: digits only, at least one.
std::optional<std::uint64_t> ParsePipeNumber(std::string_view text);

// "<TMP>/tessaly.txt.<pid>" when TMP is set and the marker file exists,
// else empty.
std::string HostLogPath();

// The --help text: the arguments the platform starts the host with and the
// environment it reads.
std::string HostUsage();

// Runs the host; ends the process itself when object threads are still
// running, so that static destructors never run under them.
int HostMain(int argc, char** argv);

}  // namespace tessaly
