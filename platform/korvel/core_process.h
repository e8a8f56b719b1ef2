#pragma once
// Process contexts. A core::Process built on a thread becomes that
// thread's current process until it is destroyed (contexts nest: the
// previous one comes back), so platform callbacks made on any thread can
// find the process they belong to.

#include <cstdint>

#include "platform/com/com_guid.h"
#include "platform/korvel/core_module_records.h"
#include "platform/korvel/core_process_data.h"
#include "platform/korvel/korvel_api.h"

namespace core {

// The platform's kind of thread pool a context runs on (components build
// their callback contexts with 6).
enum class PoolType : std::int32_t {};

class KORVEL_API Thread {
 public:
  explicit Thread(PoolType type);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  PoolType poolType() const { return pool_type_; }

 private:
  PoolType pool_type_;
};

// The process object a context offers to the code running in it.
class KORVEL_API VORB_Process {
 public:
  // The module record the context was built for (null before construct).
  ModuleDescriptor* module() const { return module_; }
  // The bound process data (null when none was given).
  VORB_ProcessData* processData() const { return data_.get(); }

  // The platform's services (core::PlatformServices::current()); each
  // answers "none" when no table is installed. Thread-safe.
  // Creates an object of the platform's class: true with an owned object
  // in *object answering `riid`, else false and null.
  bool createObject(REFCLSID clsid, REFIID riid, void** object);
  // A service the platform lends (the interface `id` names), or null.
  // Borrowed: never released by the caller.
  void* getService(const GUID& id);
  // Hands the platform a name it should know about; the answer is the
  // platform's and callers do not rely on it.
  bool noteName(const char* name);

 private:
  friend class Process;
  ModuleDescriptor* module_ = nullptr;
  ProcessDataRef data_;
};

class KORVEL_API Process : public Thread {
 public:
  // Becomes the current process of the calling thread.
  explicit Process(PoolType type);
  // Must run on the thread that built it, innermost context first.
  ~Process() override;

  void construct(ModuleDescriptor* module);
  // Binds the context to `data` (may be null), taking a counted reference;
  // a previous binding is released.
  void init(VORB_ProcessData* data);

  VORB_Process* process() { return &process_; }

 private:
  VORB_Process process_;
  Process* previous_;
};

// The calling thread's current process object, or null.
KORVEL_API VORB_Process* current_process();
// The process data of the calling thread's current process, or null.
KORVEL_API VORB_ProcessData* current_process_data();

}  // namespace core
