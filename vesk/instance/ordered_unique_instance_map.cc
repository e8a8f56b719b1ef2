#include "vesk/instance/ordered_unique_instance_map.h"

#include <atomic>
#include <mutex>

namespace vesk {

OrderedUniqueInstanceMap::OrderedUniqueInstanceMap() : index_(8) { index_.max_load_factor(1.0f); }

OrderedUniqueInstanceMap::~OrderedUniqueInstanceMap() {
  while (!entries_.empty()) {
    Entry& newest = entries_.back();
    void* instance = newest.instance;
    newest.instance = nullptr;
    newest.destroy(instance);
    entries_.pop_back();
  }
  index_.clear();
}

void* OrderedUniqueInstanceMap::find_or_create(const std::string& key, Create create,
                                               Destroy destroy, bool locked) {
  std::unique_lock<RecursiveSpinLock> guard(lock_, std::defer_lock);
  if (locked) guard.lock();
  if (auto it = index_.find(key); it != index_.end()) return it->second->instance;
  void* instance = create();
  entries_.push_back(Entry{instance, destroy});
  auto entry = std::prev(entries_.end());
  auto [it, inserted] = index_.try_emplace(key, entry);
  if (!inserted) {
    // The constructor registered the same key through a nested call.
    entries_.erase(entry);
    destroy(instance);
  }
  return it->second->instance;
}

}  // namespace vesk

namespace {
std::atomic<bool> g_process_map_flag{false};
vesk::InstanceMapOwner g_process_map;
thread_local vesk::InstanceMapOwner t_thread_map;
}  // namespace

extern "C" __attribute__((visibility("default"))) vesk::InstanceMapOwner*
vesk_get_unique_instance_map_korvel() {
  while (g_process_map_flag.exchange(true, std::memory_order_acquire)) {
  }
  if (!g_process_map) g_process_map = std::make_shared<vesk::OrderedUniqueInstanceMap>();
  g_process_map_flag.store(false, std::memory_order_release);
  return &g_process_map;
}

extern "C" __attribute__((visibility("default"))) vesk::InstanceMapOwner*
vesk_get_unique_tls_instance_map_korvel() {
  if (!t_thread_map) t_thread_map = std::make_shared<vesk::OrderedUniqueInstanceMap>();
  return &t_thread_map;
}
