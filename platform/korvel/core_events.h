#pragma once
// Platform events. An object that wants events implements IEventRecipient
// through EventRecipientImplBase and subscribes; the platform raises
// events with raise_event, which delivers them on the raising thread.
//
// Delivery holds the event table's lock, so once unsubscribe() has
// returned on any thread, no delivery to the recipient is running or will
// start. A recipient may subscribe or unsubscribe from inside a delivery.

#include <cstdint>

#include "platform/com/com_unknown.h"
#include "platform/korvel/korvel_api.h"

namespace core {

using EventId = std::uint32_t;

// The platform process is going away: drop devices and clients.
inline constexpr EventId kProcessDeathEvent = 0x0001;

class IEventRecipient : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{D15F2BB0-BD08-11D3-B950-008048DA0334}");
  virtual void onEvent(EventId id, std::uintptr_t first, std::uintptr_t second) = 0;

 protected:
  ~IEventRecipient() = default;
};

// The subscription side of a recipient. A class whose members onEvent
// touches must call unsubscribe() first thing in its destructor: this
// base's own destructor runs after those members are gone.
class KORVEL_API EventRecipientImplBase : public IEventRecipient {
 public:
  // `file` and `line` name the subscribing call, for the platform's
  // diagnostics; `file` must be a literal.
  void subscribe(EventId id, const char* file, int line);
  // Ends every subscription of this recipient. Idempotent.
  void unsubscribe();

 protected:
  EventRecipientImplBase() = default;
  ~EventRecipientImplBase();
  EventRecipientImplBase(const EventRecipientImplBase&) = delete;
  EventRecipientImplBase& operator=(const EventRecipientImplBase&) = delete;
};

// The platform's side: delivers `id` to its subscribers in subscription
// order. Exceptions of a recipient are caught and dropped.
KORVEL_API void raise_event(EventId id, std::uintptr_t first = 0, std::uintptr_t second = 0);
// How many subscriptions to `id` exist (for the platform's checks).
KORVEL_API int subscription_count(EventId id);

}  // namespace core
