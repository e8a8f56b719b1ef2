#pragma once
// A hosted object's pipes and error reply. The object's thread alone uses the
// data channel; the callback channel may be written from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/msg_read_writer.h"
#include "tessaly/object_hosting.h"

namespace tessaly {

class ScriptableClassBase : public IAddInSite {
 public:
  ScriptableClassBase();
  ~ScriptableClassBase() override;

  virtual void describe(nlohmann::json& out) = 0;
  // {"type": 11, "cls_id", "error_num": the pending number, else code,
  //  "error_descr": text} on the data channel; clears the pending number.
  virtual void sendError(std::int32_t code, const std::string& text);
  // Serves one request; false after a release.
  virtual bool dispatch(const nlohmann::json& request) = 0;
  bool connectData(const std::string& pipe_name) override;
  virtual bool connectCallback(const std::string& pipe_name);
  void setLogPath(const std::string& base) override;
  // False when the channel is not connected or the write failed; `failure`
  // then says why.
  virtual bool sendData(const nlohmann::json& message, std::string& failure);
  bool sendData(const nlohmann::json& message) {
    std::string ignored;
    return sendData(message, ignored);
  }
  virtual bool sendCallback(const nlohmann::json& message);
  // Drops the callback channel; later callbacks are not sent.
  void dropCallback();
  // Appends to the callback channel's log, from any thread.
  void logOnCallbackChannel(const std::string& text);

  std::uint64_t clsId() const { return clsId_; }
  const std::string& logPath() const { return logPath_; }

 protected:
  bool connect(std::shared_ptr<MsgReadWriter>& channel, const std::string& pipe_name);

  std::int32_t pendingErrorNumber_ = 0;
  const std::uint64_t clsId_;
  std::shared_ptr<MsgReadWriter> dataChannel_;

 private:
  std::shared_ptr<MsgReadWriter> callbackChannel_;  // guarded by callbackLock_
  std::string logPath_;
  std::mutex callbackLock_;
};

// Identifiers count from 1 per process.
std::uint64_t nextClsId();

}  // namespace tessaly
