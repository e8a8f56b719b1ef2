/*
 * Moves JSON messages over a pipe as length-prefixed CBOR frames. Reading fetches a header, then
 * the body into frame_, and decodes it; when the result is a chunk, further frames are read until
 * the pieces form one JSON text, whose value replaces the message. Writing encodes behind four
 * reserved bytes in body_, so that header and body leave together. Connect must have opened the
 * pipe before frames can pass, and callers learn of failure from a 0 or false result.
 */
#include "tessaly/msg_read_writer.h"

#include <cerrno>
#include <limits>
#include <new>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tessaly/host_state.h"
#include "tessaly/message_codec.h"
#include "vesk/error/error_base.h"
#include "vesk/error/system_error_map.h"

namespace tessaly {

using nlohmann::json;

namespace {

constexpr int kChunkType = 39;
constexpr std::size_t kHeaderBytes = 4;

// The frame header: the body length, little-endian.
void put_length(std::uint32_t n, std::uint8_t* out) {
  // Each cast keeps the low 8 bits: a length of 300 (0x12C) becomes the bytes 2C 01 00 00.
  out[0] = static_cast<std::uint8_t>(n);
  out[1] = static_cast<std::uint8_t>(n >> 8);
  out[2] = static_cast<std::uint8_t>(n >> 16);
  out[3] = static_cast<std::uint8_t>(n >> 24);
}

std::string seconds_text(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::ostringstream out;
  out << elapsed.count();
  return out.str();
}

// An integer member that fits in 32 unsigned bits.
bool read_u32(const json& message, const char* key, std::uint32_t& out) {
  auto it = message.find(key);
  if (it == message.end()) return false;
  // Unsigned values are handled apart because those above the int64 range would come out negative
  // in the signed branch. A false result leaves `out` as it was.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  return false;
}

void release_if_large(std::vector<std::uint8_t>& buffer) {
  // Swapping with an empty vector gives the memory back, which clear() or resize() would not do,
  // as they keep the capacity.
  if (buffer.capacity() > kKeptBufferBytes) std::vector<std::uint8_t>().swap(buffer);
}

// The platform has not made the pipe yet, is not listening yet, or has
// every instance busy: what a later attempt finds may differ. Anything else
// (a path too long for a socket, a peer of another user) stays as it is.
bool MayOpenLater(const vesk::SystemError& e) {
  switch (e.native_code()) {
    case ENOENT:
    case ECONNREFUSED:
    case EAGAIN:
    case EINTR:
      return true;
    default:
      return false;
  }
}

bool is_chunk(const json& message) {
  if (!message.is_object()) return false;
  auto it = message.find("type");
  // Holds for signed and unsigned integers alike, but a floating-point 39.0 does not count as a
  // chunk.
  return it != message.end() && it->is_number_integer() && it->get<std::int64_t>() == kChunkType;
}

}  // namespace

// The host's number is copied here, so it has to be set before a channel is constructed with 0; a
// later change does not reach this channel.
MsgReadWriter::MsgReadWriter(std::uint64_t pipe_number, ConnectTiming timing)
    : pipe_number_(pipe_number != 0 ? pipe_number : host_state().pipeNumber), timing_(timing) {}

MsgReadWriter::~MsgReadWriter() { Close(); }

void MsgReadWriter::SetLogPath(const std::string& path) {
  log_.close();
  // An empty path just ends logging: the old log is closed already, and line() does nothing
  // without an open file.
  if (!path.empty()) log_.open(path);
}

void MsgReadWriter::Log(const std::string& text) { log_.line(text); }

void MsgReadWriter::Close() { pipe_.close(); }

bool MsgReadWriter::Connect(const std::string& name) {
  Log("Begin connecting...");
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    timing_.limit);
  connect_failure_.clear();
  if (!vesk::is_valid_pipe_name(name)) {
    connect_failure_ = "Invalid channel name.";
    Log(connect_failure_);
  } else if (!CheckPipeDirectory()) {
    // Whoever can write there could stand in for the platform.
  } else {
    std::uint8_t attempt = 0;
    for (;;) {
      ++attempt;
      Log("Count: " + std::to_string(attempt) + "\n");
      try {
        pipe_.connect_pipe(pipe_number_, name);
      } catch (const vesk::SystemError& e) {
        connect_failure_ = e.message_without_location();
        Log("Duration: " + seconds_text(start) + " s. " + " Opened:" +
            (pipe_.is_open() ? "1" : "0") + " " + connect_failure_ + "\n");
        // Closed only after the log line above has read the state, so that the next attempt starts
        // from a closed pipe.
        pipe_.close();
        const auto now = std::chrono::steady_clock::now();
        // The clock is looked at only after a failed attempt, so at least one attempt is made even
        // with a limit of zero.
        if (now > deadline || !MayOpenLater(e)) {
          Log("Not connecting.\n");
          break;
        }
        // The pause is cut short near the deadline: with 5 ms left and a pause of 20 ms it sleeps
        // 6 ms. The extra millisecond puts the last attempt just past the deadline, where its
        // failure ends the loop.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            timing_.pause, deadline - now + std::chrono::milliseconds(1)));
        continue;
      }
      if (pipe_.is_open()) break;
    }
  }
  // After a retry that worked, the text of the failed attempt before it is still here.
  if (pipe_.is_open()) connect_failure_.clear();
  Log("Connect: " + name + "." + std::to_string(pipe_number_) + " Duration: " +
      seconds_text(start) + " s. " + " Opened:" + (pipe_.is_open() ? "1" : "0") + "\n");
  return pipe_.is_open();
}

bool MsgReadWriter::CheckPipeDirectory() {
  try {
    vesk::ensure_pipe_directory(vesk::pipe_directory());
    return true;
  } catch (const vesk::SystemError& e) {
    connect_failure_ = e.message_without_location();
    Log(connect_failure_);
    return false;
  }
}

// Reads one frame into `buffer`: exactly resized when `exact`, else grown
// only (the body is its first bytes).
std::size_t MsgReadWriter::ReadFrameInto(std::vector<std::uint8_t>& buffer, bool exact) {
  try {
    std::uint8_t header[4];
    pipe_.read_exact(header, sizeof header);
    // Widened before shifting, since a top byte of 0x80 or more would not fit a signed int when
    // shifted by 24. The header bytes 10 27 00 00 give 0x10 + 0x27 * 256 = 10000.
    const std::uint32_t length = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                                 (std::uint32_t{header[2]} << 16) |
                                 (std::uint32_t{header[3]} << 24);
    // Tested before the resize, so that an announced length alone cannot cause a huge allocation.
    if (length > kMaxFrameLength) {
      Log("Frame too long: " + std::to_string(length));
      return 0;
    }
    // With `exact` the caller may take buffer.size() for the body length; otherwise only the
    // returned length tells where the body ends.
    if (exact || buffer.size() < length) buffer.resize(length);
    if (length > 0) pipe_.read_exact(buffer.data(), length);
    return length;
  } catch (const vesk::SystemError& e) {
    if (e.code() == vesk::kErrorEndOfFile) Log("Parthner channel is closed.");
  } catch (const std::bad_alloc&) {
    Log("Frame too long to hold.");
  }
  return 0;
}

std::size_t MsgReadWriter::ReadFrame(std::vector<std::uint8_t>& buffer) {
  return ReadFrameInto(buffer, /*exact=*/true);
}

std::size_t MsgReadWriter::ReadKeptFrame() { return ReadFrameInto(frame_, /*exact=*/false); }

std::size_t MsgReadWriter::WriteFailed(const std::string& reason, std::string* failure) {
  Log(reason);
  if (failure != nullptr) *failure = reason;
  return 0;
}

std::size_t MsgReadWriter::WriteFrame(const std::vector<std::uint8_t>& body,
                                      std::string* failure) {
  // This bound also makes the cast to 32 bits below lossless.
  if (body.size() > kMaxFrameLength)
    return WriteFailed("Frame too long: " + std::to_string(body.size()), failure);
  std::uint8_t header[kHeaderBytes];
  put_length(static_cast<std::uint32_t>(body.size()), header);
  try {
    pipe_.write_all(header, sizeof header);
    pipe_.write_all(body.data(), body.size());
    return body.size();
  } catch (const vesk::SystemError&) {
  }
  return WriteFailed("Parthner channel not open.", failure);
}

std::size_t MsgReadWriter::WriteHeadedFrame(std::vector<std::uint8_t>& frame,
                                            std::string* failure) {
  // The frame must already hold the reserved header bytes; a shorter one would make this
  // subtraction wrap around.
  const std::size_t body = frame.size() - kHeaderBytes;
  if (body > kMaxFrameLength) return WriteFailed("Frame too long: " + std::to_string(body), failure);
  put_length(static_cast<std::uint32_t>(body), frame.data());
  try {
    // One write: the peer wakes once for the whole frame.
    pipe_.write_all(frame.data(), frame.size());
    return body;
  } catch (const vesk::SystemError&) {
  }
  return WriteFailed("Parthner channel not open.", failure);
}

bool MsgReadWriter::DecodeFrame(std::size_t length, json& message) {
  std::string error;
  // The length is passed separately because frame_ may be longer than this body and end in bytes
  // of an earlier frame.
  if (DecodeCborMessage(frame_.data(), length, message, error)) return true;
  Log(error);
  return false;
}

bool MsgReadWriter::ReadChunks(json& message, std::size_t& last_frame) {
  std::uint32_t count = 0;
  std::uint32_t num = 0;
  auto chunk = message.find("chunk");
  if (!read_u32(message, "count", count) || !read_u32(message, "num", num) ||
      chunk == message.end() || !chunk->is_string() || count > kMaxChunkCount) {
    Log("Invalid channel chunk read.");
    return false;
  }
  // Copied out, because the next frame is decoded into the same `message`.
  std::string text = chunk->get<std::string>();
  // At most count - 1 further frames, whatever their numbers say.
  for (std::uint32_t frames = 1; num < count; ++frames) {
    if (frames >= count) {
      Log("Invalid channel chunk read.");
      return false;
    }
    message = nullptr;
    last_frame = ReadKeptFrame();
    if (last_frame == 0) {
      Log("Invalid channel chunk read.");
      return false;
    }
    if (!DecodeFrame(last_frame, message)) return false;
    if (!is_chunk(message)) {
      Log("Invalid action read.");
      return false;
    }
    // Looked up again, since decoding replaced the object that the old iterator pointed into.
    chunk = message.find("chunk");
    // The sum is tested before appending, so the joined text never outgrows the limit for a single
    // frame, however many chunks arrive.
    if (!read_u32(message, "num", num) || chunk == message.end() || !chunk->is_string() ||
        text.size() + chunk->get_ref<const std::string&>().size() > kMaxFrameLength) {
      Log("Invalid channel chunk read.");
      return false;
    }
    text += chunk->get_ref<const std::string&>();
  }
  std::string error;
  // Parsed only once whole, as a single piece need not be valid JSON by itself. The result takes
  // the place of the last chunk in `message`.
  if (!ParseJsonMessage(text, message, error)) {
    Log(error);
    return false;
  }
  return true;
}

std::size_t MsgReadWriter::ReadMessage(json& message) {
  std::size_t last_frame = ReadKeptFrame();
  bool ok = last_frame != 0 && DecodeFrame(last_frame, message);
  // ReadChunks moves last_frame on, so a chunked message returns the length of its final frame,
  // not the total.
  if (ok && is_chunk(message) && !ReadChunks(message, last_frame)) {
    message = nullptr;
    ok = false;
  }
  // Done on success and failure alike, once decoding has copied what it needs out of the buffer.
  release_if_large(frame_);
  if (!ok) return 0;
  // The test spares building the text of a whole message when there is no log to take it.
  if (log_.is_open()) Log(CompactJson(message));
  return last_frame;
}

std::size_t MsgReadWriter::WriteMessage(const json& message, std::string* failure) {
  // Encoded first: the depth check also guards the log printer.
  std::string error;
  // assign() drops the previous message but keeps the capacity; the encoder then appends after
  // these four bytes.
  body_.assign(kHeaderBytes, 0);  // the length goes there
  if (!AppendCborMessage(message, body_, error)) {
    release_if_large(body_);
    return WriteFailed(error, failure);
  }
  if (log_.good()) Log(CompactJson(message));
  const std::size_t written = WriteHeadedFrame(body_, failure);
  // Only after the write, which still sends from this buffer.
  release_if_large(body_);
  return written;
}

}  // namespace tessaly
