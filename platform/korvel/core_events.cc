/*
 * Keeps every subscription of the process in one table behind one lock. Recipients add and remove
 * their own entries, and raise_event copies the matching recipients out, then calls them in order
 * while it still holds the lock. A slow recipient therefore delays subscribing and raising on
 * other threads.
 */
#include "platform/korvel/core_events.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace core {

namespace {

struct Subscription {
  EventId id;
  IEventRecipient* recipient;
  const char* file;
  int line;
};

struct EventTable {
  // Recursive: a recipient may (un)subscribe from inside its delivery.
  std::recursive_mutex mutex;
  std::vector<Subscription> subscriptions;

  bool has(EventId id, IEventRecipient* recipient) const {
    return std::any_of(subscriptions.begin(), subscriptions.end(), [&](const Subscription& s) {
      return s.id == id && s.recipient == recipient;
    });
  }
};

// Built on first use, so it is ready even for a subscription made during static initialisation.
EventTable& table() {
  static EventTable instance;
  return instance;
}

}  // namespace

void EventRecipientImplBase::subscribe(EventId id, const char* file, int line) {
  EventTable& t = table();
  std::lock_guard lock(t.mutex);
  t.subscriptions.push_back({id, this, file, line});
}

void EventRecipientImplBase::unsubscribe() {
  EventTable& t = table();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.subscriptions, [this](const Subscription& s) { return s.recipient == this; });
}

EventRecipientImplBase::~EventRecipientImplBase() { unsubscribe(); }

void raise_event(EventId id, std::uintptr_t first, std::uintptr_t second) {
  EventTable& t = table();
  std::lock_guard lock(t.mutex);
  // Deliveries may change the vector, which would break a loop over it. A recipient first
  // subscribed during a delivery waits for the next raise; one subscribed twice is called twice.
  std::vector<IEventRecipient*> targets;
  for (const Subscription& s : t.subscriptions) {
    if (s.id == id) targets.push_back(s.recipient);
  }
  for (IEventRecipient* recipient : targets) {
    // An earlier delivery may have ended this subscription.
    if (!t.has(id, recipient)) continue;
    try {
      recipient->onEvent(id, first, second);
    } catch (...) {
    }
  }
}

int subscription_count(EventId id) {
  EventTable& t = table();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(std::count_if(t.subscriptions.begin(), t.subscriptions.end(),
                                        [id](const Subscription& s) { return s.id == id; }));
}

}  // namespace core
