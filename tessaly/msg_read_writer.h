#pragma once
// One client end of a pipe carrying framed messages: a 4-byte little-endian
// body length, then one CBOR item holding a JSON object. Connects with
// retries, reassembles chunked inbound messages and keeps an optional log of
// everything sent and received. Pipe and syntax failures come back as
// results and log lines, never as exceptions.
//
// The frame and body buffers are kept from one message to the next, so a
// steady stream of messages allocates no buffer per frame; one that grew
// past kKeptBufferBytes is given back after its message.
//
// Not thread-safe: one thread at a time uses a channel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/log_file.h"
#include "vesk/ipc/channel.h"

namespace tessaly {

// Frames announcing more are refused: the length is outside input.
constexpr std::uint32_t kMaxFrameLength = 64u << 20;
// Chunked messages announcing more chunks are refused.
constexpr std::uint32_t kMaxChunkCount = 1u << 16;
// Buffers up to this size are kept for the next message.
constexpr std::size_t kKeptBufferBytes = 16u << 20;

struct ConnectTiming {
  std::chrono::duration<double> limit{15.0};    // failed attempts stop after this
  std::chrono::milliseconds pause{20};          // between failed attempts
};

class MsgReadWriter {
 public:
  // Number 0 takes the host's pipe number.
  explicit MsgReadWriter(std::uint64_t pipe_number = 0, ConnectTiming timing = {});
  ~MsgReadWriter();
  MsgReadWriter(const MsgReadWriter&) = delete;
  MsgReadWriter& operator=(const MsgReadWriter&) = delete;

  // Opens (truncating) the log; on failure nothing is logged.
  void SetLogPath(const std::string& path);
  // Tries to open the pipe until it opens or the time limit passes. Names
  // that could leave the pipe directory, a pipe directory that is not this
  // user's own private directory, and a failure no later attempt can mend
  // (a path too long for a socket, say) are refused at once.
  bool Connect(const std::string& name);
  // Why the last Connect failed, as logged; empty after a success.
  const std::string& ConnectFailure() const { return connect_failure_; }
  // Non-zero (the last frame's length) when a message was read.
  std::size_t ReadMessage(nlohmann::json& message);
  // The body length when the whole frame went out, else 0, with the reason
  // in `failure` when one is given.
  std::size_t WriteMessage(const nlohmann::json& message, std::string* failure = nullptr);
  void Log(const std::string& text);
  void Close();
  bool IsOpen() const { return pipe_.is_open(); }

  // The body length read, 0 for none.
  std::size_t ReadFrame(std::vector<std::uint8_t>& buffer);
  // The body length when header and body were written whole, else 0, with
  // the reason in `failure` when one is given.
  std::size_t WriteFrame(const std::vector<std::uint8_t>& body, std::string* failure = nullptr);

 private:
  // Creates the pipe directory when missing; false (logged) when it is not safe.
  bool CheckPipeDirectory();
  // The next frame's body into frame_, whose size stays at least the
  // largest body read (no fill of bytes that are overwritten); its length,
  // 0 for none.
  std::size_t ReadKeptFrame();
  std::size_t ReadFrameInto(std::vector<std::uint8_t>& buffer, bool exact);
  bool ReadChunks(nlohmann::json& message, std::size_t& last_frame);
  bool DecodeFrame(std::size_t length, nlohmann::json& message);
  // Writes a frame whose first 4 bytes are room for the length, as one
  // write; as WriteFrame.
  std::size_t WriteHeadedFrame(std::vector<std::uint8_t>& frame, std::string* failure);
  // Logs a failed write and hands its reason on.
  std::size_t WriteFailed(const std::string& reason, std::string* failure);

  LogFile log_;
  vesk::Channel pipe_;
  std::uint64_t pipe_number_;
  ConnectTiming timing_;
  std::string connect_failure_;
  std::vector<std::uint8_t> frame_;  // the last frame read
  std::vector<std::uint8_t> body_;   // the last message encoded
};

}  // namespace tessaly
