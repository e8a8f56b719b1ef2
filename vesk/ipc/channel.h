#pragma once
// The client end of a named pipe. A pipe is an AF_UNIX stream socket at
// <pipe directory>/<number>.<name>.fifo, listened on by the platform.

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/io/io.h"

namespace vesk {

// VESK_PIPE_DIR, or /tmp/vesk-<uid> when unset or empty.
std::string pipe_directory();
// "<pipe directory>/<number>.<name>.fifo"
std::string pipe_path(std::uint64_t number, std::string_view name);
// A name the peer may choose for a pipe: no "/", "\\", NUL or "..", not empty.
bool is_valid_pipe_name(std::string_view name);
// Creates the directory (mode 0700) when missing and checks that it belongs to
// this user, is a real directory and is closed to others. Throws SystemError.
void ensure_pipe_directory(const std::string& directory);

class Channel : public IO {
 public:
  Channel() noexcept : IO(kFile) {}
  Channel(Channel&&) noexcept = default;
  Channel& operator=(Channel&&) noexcept = default;
  ~Channel() override;
  void close() noexcept override;

  // Opens the pipe for (number, name). The peer must run as this user.
  // Throws SystemError "Unable to create a pipe: ..." on failure.
  void connect_pipe(std::uint64_t number, std::string_view name);
};

}  // namespace vesk
