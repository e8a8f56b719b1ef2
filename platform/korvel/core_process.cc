/*
 * Keeps a per-thread stack of process contexts, linked through previous_, whose top is the current
 * one. Service calls on the process object look up the installed platform table anew each time, so
 * they follow a table change and answer false or null without one.
 */
#include "platform/korvel/core_process.h"

#include "platform/korvel/core_platform_services.h"
#include "platform/korvel/core_runtime_trace.h"

namespace core {

namespace {
thread_local Process* current = nullptr;
}  // namespace

Thread::Thread(PoolType type) : pool_type_(type) {}
Thread::~Thread() = default;

// With A current, building B saves A in B and makes B current; destroying B brings A back.
Process::Process(PoolType type) : Thread(type), previous_(current) { current = this; }

bool VORB_Process::createObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  PlatformServices* services = PlatformServices::current();
  return services != nullptr && services->createObject(clsid, riid, object);
}

void* VORB_Process::getService(const GUID& id) {
  PlatformServices* services = PlatformServices::current();
  return services == nullptr ? nullptr : services->service(id);
}

bool VORB_Process::noteName(const char* name) {
  PlatformServices* services = PlatformServices::current();
  if (services == nullptr) return false;
  services->noteName(name);
  return true;
}

Process::~Process() {
  trace_runtime("process end", process_.module_ == nullptr ? "" : process_.module_->name);
  // A context destroyed out of order leaves the innermost one current.
  if (current == this) current = previous_;
}

void Process::construct(ModuleDescriptor* module) { process_.module_ = module; }

// The new reference is counted before the old one is released, so binding the same data again is
// harmless.
void Process::init(VORB_ProcessData* data) { process_.data_ = ProcessDataRef(data); }

VORB_Process* current_process() { return current == nullptr ? nullptr : current->process(); }

// The pointer is borrowed: a caller that keeps it beyond the context must add a reference.
VORB_ProcessData* current_process_data() {
  return current == nullptr ? nullptr : current->process()->processData();
}

}  // namespace core
