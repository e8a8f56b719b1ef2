/*
 * Checks how raised events reach subscribed recipients: in which order, for which event, and what
 * unsubscribing does before and during a delivery. Each Recipient writes its name, the event and
 * both arguments to a log that the test compares. A subscription left behind would still point at
 * a dead local, so the destructor of Recipient ends it.
 */
#include "platform/korvel/core_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr core::EventId kOther = 0x7777;

class Recipient final : public core::EventRecipientImplBase {
 public:
  explicit Recipient(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  // Unsubscribes while log_, name_ and on_event still exist, since a delivery may use them until
  // then.
  ~Recipient() { unsubscribe(); }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The recipients are locals of the tests, so references are not counted and Release() never
  // deletes.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  void onEvent(core::EventId id, std::uintptr_t first, std::uintptr_t second) override {
    log_->push_back(name_ + ":" + std::to_string(id) + ":" + std::to_string(first) + ":" +
                    std::to_string(second));
    if (on_event) on_event();
  }
  std::function<void()> on_event;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(Events, DeliveredInSubscriptionOrderToSubscribersOfThatEventOnly) {
  std::vector<std::string> log;
  Recipient a(&log, "a"), b(&log, "b"), c(&log, "c");
  b.subscribe(core::kProcessDeathEvent, __FILE__, __LINE__);
  a.subscribe(core::kProcessDeathEvent, __FILE__, __LINE__);
  c.subscribe(kOther, __FILE__, __LINE__);
  EXPECT_EQ(core::subscription_count(core::kProcessDeathEvent), 2);
  core::raise_event(core::kProcessDeathEvent, 5, 6);
  // b subscribed first and so comes first, although a was built earlier; kProcessDeathEvent prints
  // as 1.
  EXPECT_EQ(log, (std::vector<std::string>{"b:1:5:6", "a:1:5:6"}));
  b.unsubscribe();
  b.unsubscribe();
  log.clear();
  core::raise_event(core::kProcessDeathEvent);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:0:0"}));
}

TEST(Events, ARecipientMayUnsubscribeItselfOrALaterOneDuringDelivery) {
  std::vector<std::string> log;
  Recipient first(&log, "first"), second(&log, "second");
  first.subscribe(kOther, __FILE__, __LINE__);
  second.subscribe(kOther, __FILE__, __LINE__);
  // Runs inside first's own delivery, so unsubscribe() must not wait for that delivery, or the
  // test would hang. second must then get nothing, though it was subscribed when the event was
  // raised.
  first.on_event = [&] {
    first.unsubscribe();
    second.unsubscribe();
  };
  core::raise_event(kOther);
  // 30583 is kOther, 0x7777, in decimal.
  EXPECT_EQ(log, std::vector<std::string>{"first:30583:0:0"});
  EXPECT_EQ(core::subscription_count(kOther), 0);
}

TEST(Events, DestructionEndsTheSubscription) {
  std::vector<std::string> log;
  const int before = core::subscription_count(core::kProcessDeathEvent);
  {
    Recipient gone(&log, "gone");
    gone.subscribe(core::kProcessDeathEvent, __FILE__, __LINE__);
    EXPECT_EQ(core::subscription_count(core::kProcessDeathEvent), before + 1);
  }
  EXPECT_EQ(core::subscription_count(core::kProcessDeathEvent), before);
  core::raise_event(core::kProcessDeathEvent);
  EXPECT_TRUE(log.empty());
}

TEST(Events, UnsubscribeWaitsForADeliveryRunningOnAnotherThread) {
  std::vector<std::string> log;
  Recipient slow(&log, "slow");
  slow.subscribe(kOther, __FILE__, __LINE__);
  std::atomic<bool> inside{false}, release{false}, finished{false};
  slow.on_event = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
    // Set last in the handler, so reading true means its work is over.
    finished = true;
  };
  std::thread raiser([] { core::raise_event(kOther); });
  while (!inside) std::this_thread::yield();
  // Needs a thread of its own: unsubscribe() is expected to block until the delivery ends, and
  // this thread must still set release.
  std::thread unsubscriber([&] {
    slow.unsubscribe();
    EXPECT_TRUE(finished.load()) << "returned while the delivery was still running";
  });
  release = true;
  raiser.join();
  unsubscriber.join();
}

}  // namespace
