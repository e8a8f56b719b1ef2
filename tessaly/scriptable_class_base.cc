/*
 * Carries a hosted object's messages over a data pipe and a callback pipe. Both are opened through
 * connect, which hands the log path to the new channel, so setLogPath has to come first. The
 * callback channel is used and replaced under callbackLock_; the data channel has no lock.
 */
#include "tessaly/scriptable_class_base.h"

#include <nlohmann/json.hpp>

#include "tessaly/host_state.h"
#include "vesk/error/error_base.h"

namespace tessaly {

// fetch_add returns the old value, so the first identifier is 1, and two threads cannot get the
// same one.
std::uint64_t nextClsId() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

ScriptableClassBase::ScriptableClassBase() : clsId_(nextClsId()) {}

ScriptableClassBase::~ScriptableClassBase() = default;

// With 7 pending, sendError(3, text) sends 7; the next call, with nothing pending, sends its own
// code.
void ScriptableClassBase::sendError(std::int32_t code, const std::string& text) {
  sendData({{"type", 11},
            {"cls_id", clsId_},
            {"error_num", pendingErrorNumber_ != 0 ? pendingErrorNumber_ : code},
            {"error_descr", text}});
  pendingErrorNumber_ = 0;
}

bool ScriptableClassBase::connect(std::shared_ptr<MsgReadWriter>& channel,
                                  const std::string& pipe_name) {
  auto fresh = std::make_shared<MsgReadWriter>(host_state().pipeNumber);
  fresh->SetLogPath(logPath_);
  // Stored before the attempt, so the new channel replaces an earlier one even when Connect fails.
  channel = fresh;
  try {
    return fresh->Connect(pipe_name);
  } catch (const vesk::SystemError& e) {
    fresh->Log(e.what());
    return false;
  }
}

bool ScriptableClassBase::connectData(const std::string& pipe_name) {
  return connect(dataChannel_, pipe_name);
}

bool ScriptableClassBase::connectCallback(const std::string& pipe_name) {
  // The pipe is opened on a local pointer without the lock, so writers on other threads are not
  // held up meanwhile; the lock covers only the exchange.
  std::shared_ptr<MsgReadWriter> channel;
  const bool ok = connect(channel, pipe_name);
  std::lock_guard lock(callbackLock_);
  callbackChannel_ = std::move(channel);
  return ok;
}

void ScriptableClassBase::setLogPath(const std::string& base) {
  logPath_ = base.empty()
                 ? std::string()
                 : base + "." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

bool ScriptableClassBase::sendData(const nlohmann::json& message, std::string& failure) {
  if (dataChannel_ == nullptr) {
    failure = "Parthner channel not open.";
    return false;
  }
  return dataChannel_->WriteMessage(message, &failure) != 0;
}

bool ScriptableClassBase::sendCallback(const nlohmann::json& message) {
  // Held through the write, so dropCallback cannot release the channel in the middle of it.
  std::lock_guard lock(callbackLock_);
  return callbackChannel_ != nullptr && callbackChannel_->WriteMessage(message) != 0;
}

void ScriptableClassBase::dropCallback() {
  // A writer on another thread may be inside sendCallback right now.
  std::lock_guard lock(callbackLock_);
  callbackChannel_.reset();
}

void ScriptableClassBase::logOnCallbackChannel(const std::string& text) {
  std::lock_guard lock(callbackLock_);
  if (callbackChannel_ != nullptr) callbackChannel_->Log(text);
}

}  // namespace tessaly
