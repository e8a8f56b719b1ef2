#pragma once
// The platform's task executor, created through the process object with
// (kTaskExecutorClass, ITaskExecutor::iid).

#include <functional>

#include "platform/com/com_unknown.h"

namespace core {

inline constexpr CLSID kTaskExecutorClass = com::guid("{C46763DE-9FD8-489F-9B4B-880DFA2DFACE}");

// Run once on an executor thread; destroyed by the executor after it ran
// (or unrun, when the executor goes away first).
using Task = std::function<void()>;

class ITaskExecutor : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{B34AE38C-4E64-4205-8509-DD75431D6EBB}");

  // Queues `task` and returns at once; may be called from any thread.
  virtual void post(Task task) = 0;

 protected:
  ~ITaskExecutor() = default;
};

}  // namespace core
