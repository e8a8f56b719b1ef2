/*
 * Creates sites that can do no more than tell the platform their object was not made. The caller
 * takes a site from CreateSite, connects its data pipe and passes it to StartObjectThread, whose
 * detached thread writes the failure and lets go of the site.
 */
#include "tessaly/pending_object_hosting.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "tessaly/host_state.h"
#include "tessaly/msg_read_writer.h"

namespace tessaly {

namespace {

class PendingAddInSite : public IAddInSite {
 public:
  PendingAddInSite() { ++host_state().liveObjects; }
  ~PendingAddInSite() override { --host_state().liveObjects; }

  void setLogPath(const std::string& base) override {
    log_path_ = base.empty() ? std::string()
                             : base + "." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  }
  void setLocale(const std::u16string&) override {}
  void setLanguageCode(const std::u16string&) override {}
  bool connectData(const std::string& pipe_name) override {
    data_ = std::make_shared<MsgReadWriter>();
    data_->SetLogPath(log_path_);
    return data_->Connect(pipe_name);
  }

  // connectData creates data_, so it has to run before the site is given to a thread.
  void ReportCreationFailed() { data_->WriteMessage({{"type", 5}, {"retVal", false}}); }

 private:
  std::string log_path_;
  std::shared_ptr<MsgReadWriter> data_;
};

}  // namespace

std::shared_ptr<IAddInSite> PendingObjectHosting::CreateSite() {
  return std::make_shared<PendingAddInSite>();
}

void PendingObjectHosting::StartObjectThread(ObjectThreadArgs args) {
  auto running = running_;
  // Counted before the thread exists, so RunningThreads includes it as soon as this call returns
  // or earlier.
  ++*running;
  std::thread([args = std::move(args), running]() mutable {
    if (auto* site = dynamic_cast<PendingAddInSite*>(args.site.get())) site->ReportCreationFailed();
    // The site is released before the count drops, so a count of 0 means that no thread started
    // here still holds one.
    args.site.reset();
    --*running;
  }).detach();
}

}  // namespace tessaly
