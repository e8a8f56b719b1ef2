#include "platform/korvel/core_process.h"

namespace core {

namespace {
thread_local Process* current = nullptr;
}  // namespace

Thread::Thread(PoolType type) : pool_type_(type) {}
Thread::~Thread() = default;

Process::Process(PoolType type) : Thread(type), previous_(current) { current = this; }

Process::~Process() {
  // A context destroyed out of order leaves the innermost one current.
  if (current == this) current = previous_;
}

void Process::construct(ModuleDescriptor* module) { process_.module_ = module; }

void Process::init(VORB_ProcessData* data) { process_.data_ = ProcessDataRef(data); }

VORB_Process* current_process() { return current == nullptr ? nullptr : current->process(); }

VORB_ProcessData* current_process_data() {
  return current == nullptr ? nullptr : current->process()->processData();
}

}  // namespace core
