#pragma once
// Serves the control pipe on the main thread until told to stop, a message
// is malformed, or no message can be read.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/object_hosting.h"
#include "tessaly/library_handle.h"
#include "tessaly/msg_read_writer.h"

namespace tessaly {

class ControlLoop {
 public:
  // `log_path` is handed to new objects (empty: no logging).
  ControlLoop(MsgReadWriter& control, IObjectHosting& hosting, std::string log_path)
      : control_(control), hosting_(hosting), log_path_(std::move(log_path)) {}

  void Run();
  // Frees the component library.
  void ReleaseComponent() { component_ = LibraryHandle(); }

 private:
  // Each answers false when the loop must end.
  bool Dispatch(const nlohmann::json& message);
  bool Initialise(const nlohmann::json& message);
  bool SetComponentPath(const nlohmann::json& message);
  bool Probe(const nlohmann::json& message);
  bool CreateObject(const nlohmann::json& message);
  // Answers a message whose handling failed (out of memory, a library that
  // threw) with its refusal; the loop goes on.
  bool Refuse(const nlohmann::json& message, const char* reason) noexcept;
  // Replaces the held library; a failed load holds none and is not reported.
  void LoadComponent();

  MsgReadWriter& control_;
  IObjectHosting& hosting_;
  std::string log_path_;
  LibraryHandle component_;
};

}  // namespace tessaly
