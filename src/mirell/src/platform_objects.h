#pragma once
// Reaching the platform from the services: objects it creates and the
// settings store it lends, both through the calling thread's process.

#include "platform/com/atl_com_ptr.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_settings_store.h"

namespace mirell {

// A new object of the platform's class, or null (no process, no class).
template <class I>
atl::CComPtr<I> create_platform_object(REFCLSID clsid) {
  atl::CComPtr<I> object;
  if (core::VORB_Process* process = core::current_process()) {
    process->createObject(clsid, I::iid, object.put());
  }
  return object;
}

// The platform's settings store (borrowed), or null.
inline core::ISettingsStore* platform_settings() {
  core::VORB_Process* process = core::current_process();
  return process == nullptr ? nullptr
                            : static_cast<core::ISettingsStore*>(
                                  process->getService(core::kSettingsStoreService));
}

}  // namespace mirell
