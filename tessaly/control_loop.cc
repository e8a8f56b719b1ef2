#include "tessaly/control_loop.h"

#include <limits>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/reserve/memory_reserve_scope.h"
#include "sonaro/core/json_take_apart.h"
#include "tessaly/crash_handler.h"
#include "tessaly/host_state.h"
#include "tessaly/message_type.h"
#include "tessaly/probe_component.h"
#include "tessaly/text_convert.h"
#include "vesk/utf/utf8_to_utf16_converter.h"

namespace tessaly {

using nlohmann::json;

namespace {

enum class Member { kAbsent, kPresent, kWrongKind };

Member text_member(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return Member::kAbsent;
  if (!it->is_string()) return Member::kWrongKind;
  out = it->get<std::string>();
  return Member::kPresent;
}

// Integers only, within 32 signed bits.
Member int_member(const json& object, const char* key, std::int32_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return Member::kAbsent;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return Member::kWrongKind;
    out = static_cast<std::int32_t>(v);
    return Member::kPresent;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return Member::kWrongKind;
    out = static_cast<std::int32_t>(v);
    return Member::kPresent;
  }
  return Member::kWrongKind;
}

}  // namespace

void ControlLoop::Run() {
  for (;;) {
    // JSON values allocate as they are destroyed: on the reserve a first
    // shortage is met, so none unwinds through them. Its answer has gone out
    // by the time the reserve is seen spent, and stands; the next message
    // takes the reserve again.
    std::optional<reserve::MemoryReserveScope> reserve;
    try {
      reserve.emplace();
    } catch (const std::bad_alloc&) {
      // Refused below, once there is a message to refuse.
    }
    json message;
    const sonaro::json_taken_apart_t taken_apart(message);
    try {
      if (control_.ReadMessage(message) == 0) return;
    } catch (const std::exception& e) {
      // A frame read halfway leaves the pipe out of step: as a failed read,
      // which ends the loop; standard error says why.
      std::fprintf(stderr, "tessaly32: cannot read a control message: %s\n", e.what());
      Refuse(json(), e.what());
      return;
    }
    bool go_on = false;
    try {
      if (!reserve) throw std::bad_alloc();
      go_on = Dispatch(message);
    } catch (const std::exception& e) {
      go_on = Refuse(message, e.what());
    }
    if (!go_on) return;
  }
}

bool ControlLoop::Refuse(const json& message, const char* reason) noexcept {
  try {
    control_.Log(std::string("Control message failed: ") + reason);
    const std::optional<std::int32_t> type = MessageType(message);
    if (!type) return false;
    switch (*type) {
      case 0:
        control_.WriteMessage({{"type", 1}, {"result", false}});
        break;
      case 33:
        control_.WriteMessage({{"type", 34}, {"retVal", false}});
        break;
      case 35:
        control_.WriteMessage({{"type", 36}, {"result", false}, {"count", host_state().liveObjects.load()}});
        break;
      case 37:
        control_.WriteMessage({{"type", 38}, {"classes_name", ""}, {"ConnType", 3}, {"result", false}});
        break;
      default:  // 4: the object is dropped, as when its pipe cannot be connected
        break;
    }
  } catch (const std::exception&) {
    // Not even the refusal could be sent; the next message may fare better.
  }
  return true;
}

bool ControlLoop::Dispatch(const json& message) {
  const std::optional<std::int32_t> type = MessageType(message);
  if (!type) return false;
  switch (*type) {
    case 0:
      return Initialise(message);
    case 4:
      return CreateObject(message);
    case 10:
      return true;
    case 33:
      return SetComponentPath(message);
    case 35:
      control_.WriteMessage(
          {{"type", 36}, {"result", true}, {"count", host_state().liveObjects.load()}});
      return true;
    case 37:
      return Probe(message);
    default:  // 12 and every type not served
      return false;
  }
}

void ControlLoop::LoadComponent() {
  // The new library is loaded before the old one is freed.
  component_ = LibraryHandle(host_state().componentPath);
}

bool ControlLoop::Initialise(const json& message) {
  HostState& state = host_state();
  std::string version, app_path, path;
  std::int32_t app_type = 0;
  const Member has_version = text_member(message, "version", version);
  const Member has_path = text_member(message, "path", path);
  Member has_app_type = Member::kAbsent, has_app_path = Member::kAbsent;
  if (auto info = message.find("AppInfo"); info != message.end()) {
    if (!info->is_object()) return false;
    has_app_type = int_member(*info, "AppType", app_type);
    has_app_path = text_member(*info, "path", app_path);
  }
  for (Member m : {has_version, has_path, has_app_type, has_app_path})
    if (m == Member::kWrongKind) return false;

  if (has_version == Member::kPresent) state.setAppVersion(version);
  if (has_app_type == Member::kPresent) state.setAppType(app_type);
  if (has_app_path == Member::kPresent) state.componentPath = app_path;
  // A top-level path never replaces a component path already known.
  if (state.componentPath.empty() && has_path == Member::kPresent) state.componentPath = path;
  UpdateCrashDumpPath();
  // A library that does not load is not the handshake's failure: creating or
  // probing an object reports it.
  LoadComponent();
  control_.WriteMessage({{"type", 1}, {"result", true}});
  return true;
}

bool ControlLoop::SetComponentPath(const json& message) {
  HostState& state = host_state();
  std::string path;
  switch (text_member(message, "path", path)) {
    case Member::kWrongKind:
      return false;
    case Member::kAbsent:
      control_.WriteMessage({{"type", 80}, {"retVal", false}});
      return true;
    case Member::kPresent:
      break;
  }
  // A library in use by live objects must not change under them.
  const bool accepted = state.liveObjects.load() == 0;
  if (accepted) {
    state.componentPath = path;
    UpdateCrashDumpPath();
  }
  // The answer is whether the path was taken; loading is reported on use.
  LoadComponent();
  control_.WriteMessage({{"type", 34}, {"retVal", accepted}});
  return true;
}

bool ControlLoop::Probe(const json& message) {
  std::int32_t add_in_type = 0;
  if (int_member(message, "addntype", add_in_type) != Member::kPresent) return false;
  std::u16string names;
  const std::int32_t attach =
      ProbeComponent(vesk::utf8_to_utf16(host_state().componentPath), add_in_type, names);
  control_.WriteMessage({{"type", 38},
                         {"classes_name", Utf16ToUtf8(names)},
                         {"ConnType", attach},
                         {"result", true}});
  return true;
}

bool ControlLoop::CreateObject(const json& message) {
  std::string cls_name, name, locale, lang_code, channel, channel_cb;
  std::int32_t add_in_type = 0;
  for (auto [key, out] : {std::pair{"cls_name", &cls_name}, {"name", &name},
                          {"locale", &locale}, {"langCode", &lang_code},
                          {"channel", &channel}, {"channelCB", &channel_cb}})
    if (text_member(message, key, *out) != Member::kPresent) return false;
  if (int_member(message, "addntype", add_in_type) != Member::kPresent) return false;

  std::shared_ptr<IAddInSite> site = hosting_.CreateSite();
  site->setLogPath(log_path_);
  site->setLocale(vesk::utf8_to_utf16(locale));
  site->setLanguageCode(vesk::utf8_to_utf16(lang_code));
  // Up to the connect limit on this thread; a failure drops the object quietly.
  if (!site->connectData(channel)) return true;

  ObjectThreadArgs args;
  args.site = std::move(site);
  args.className = vesk::utf8_to_utf16(cls_name);
  args.addInType = add_in_type;
  args.componentPath = vesk::utf8_to_utf16(host_state().componentPath);
  args.callbackChannel = channel_cb;
  // Short of threads, only this object is lost: the others go on.
  if (!hosting_.StartObjectThread(std::move(args))) control_.Log("Cannot start the object's thread.");
  return true;
}

}  // namespace tessaly
