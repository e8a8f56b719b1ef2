#pragma once
// Object hosting by AddInSite: each object runs on a detached thread of its
// own, which holds the only owner of its site.

#include <atomic>
#include <memory>

#include "tessaly/object_hosting.h"

namespace tessaly {

class AddInObjectHosting : public IObjectHosting {
 public:
  std::shared_ptr<IAddInSite> CreateSite() override;
  bool StartObjectThread(ObjectThreadArgs args) override;
  std::int32_t RunningThreads() const override { return running_->load(); }

 private:
  // Shared with the detached threads, which may outlive this object.
  std::shared_ptr<std::atomic<std::int32_t>> running_ =
      std::make_shared<std::atomic<std::int32_t>>(0);
};

}  // namespace tessaly
