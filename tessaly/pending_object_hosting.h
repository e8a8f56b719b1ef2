#pragma once
// Object hosting until the add-in adapters exist: the site connects its data
// pipe and counts as a live object, and its thread reports a failed creation
// on that pipe, as the platform expects of an add-in that cannot be made.

#include <atomic>
#include <memory>

#include "tessaly/add_in_site.h"

namespace tessaly {

class PendingObjectHosting : public IObjectHosting {
 public:
  std::shared_ptr<IAddInSite> CreateSite() override;
  void StartObjectThread(ObjectThreadArgs args) override;
  std::int32_t RunningThreads() const override { return running_->load(); }

 private:
  // Shared with the detached threads, which may outlive this object.
  std::shared_ptr<std::atomic<std::int32_t>> running_ =
      std::make_shared<std::atomic<std::int32_t>>(0);
};

}  // namespace tessaly
