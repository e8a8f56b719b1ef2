#include "tessaly/add_in_object_hosting.h"

#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "tessaly/add_in_site.h"
#include "tessaly/crash_handler.h"

namespace tessaly {

std::shared_ptr<IAddInSite> AddInObjectHosting::CreateSite() {
  return std::make_shared<AddInSite>();
}

bool AddInObjectHosting::StartObjectThread(ObjectThreadArgs args) {
  auto running = running_;
  ++*running;
  try {
    std::thread([args = std::move(args), running]() mutable {
      // The add-in runs here: its stack overflow must find a stack to dump on.
      try {
        InstallThreadCrashStack();
      } catch (const std::bad_alloc&) {
        // Short of memory for it, the object still runs; an overflow then
        // ends the host without a dump.
        std::fputs("tessaly32: an object runs without a crash stack\n", stderr);
      }
      AddInSite::RunObjectThread(std::move(args));
      --*running;
    }).detach();
  } catch (const std::system_error&) {
    // The site went with the thread's function: this object alone is gone.
    --*running;
    return false;
  }
  return true;
}

}  // namespace tessaly
