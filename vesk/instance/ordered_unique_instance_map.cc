/*
 * Keeps singletons by key and provides the two maps that modules share, one for the process and
 * one for each thread. A lookup goes through the index to an entry in a list, whose order decides
 * the order of destruction. The exported functions create their map on first use and return the
 * address of its owner.
 */
#include "vesk/instance/ordered_unique_instance_map.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <system_error>

namespace vesk {

OrderedUniqueInstanceMap::OrderedUniqueInstanceMap() : index_(8) { index_.max_load_factor(1.0f); }

// Destroys from the back, so an instance may still use those created before it.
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
  // Starts unlocked; without locked, the caller has to rule out concurrent use of the map.
  std::unique_lock<RecursiveSpinLock> guard(lock_, std::defer_lock);
  if (locked) guard.lock();
  if (auto it = index_.find(key); it != index_.end()) return it->second->instance;
  // May re-enter this function and change the index, so the iterator from the search above is not
  // reused.
  void* instance = create();
  entries_.push_back(Entry{instance, destroy});
  auto entry = std::prev(entries_.end());
  auto [it, inserted] = index_.try_emplace(key, entry);
  if (!inserted) {
    // The constructor registered the same key through a nested call.
    entries_.erase(entry);
    // The nested instance was registered first and may already be in use, so it stays and the
    // outer one goes.
    destroy(instance);
  }
  return it->second->instance;
}

}  // namespace vesk

namespace {
std::atomic<bool> g_process_map_flag{false};
vesk::InstanceMapOwner g_process_map;

// A thread's owner of its map, released by a thread-specific key when the
// thread ends: a thread_local owner would have its destructor registered on
// first use, which allocates, and the C library ends the process when that
// allocation fails.
thread_local vesk::InstanceMapOwner* t_thread_map = nullptr;

void release_thread_map(void* owner) {
  // Cleared before the delete: an instance's destructor that asks for the thread's map then gets a
  // new one instead of the one being destroyed.
  t_thread_map = nullptr;
  delete static_cast<vesk::InstanceMapOwner*>(owner);
}

pthread_key_t thread_map_key() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (const int error = ::pthread_key_create(&made, release_thread_map)) {
      throw std::system_error(error, std::generic_category(), "no key for the thread's instance map");
    }
    return made;
  }();
  return key;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) vesk::InstanceMapOwner*
vesk_get_unique_instance_map_korvel() {
  // Spins until the flag was clear. Acquire here pairs with the release below, so a thread sees
  // the owner stored by the one before it.
  while (g_process_map_flag.exchange(true, std::memory_order_acquire)) {
  }
  if (!g_process_map) g_process_map = std::make_shared<vesk::OrderedUniqueInstanceMap>();
  g_process_map_flag.store(false, std::memory_order_release);
  return &g_process_map;
}

extern "C" __attribute__((visibility("default"))) vesk::InstanceMapOwner*
vesk_get_unique_tls_instance_map_korvel() {
  if (t_thread_map == nullptr) {
    auto owner = std::make_unique<vesk::InstanceMapOwner>(std::make_shared<vesk::OrderedUniqueInstanceMap>());
    if (const int error = ::pthread_setspecific(thread_map_key(), owner.get())) {
      throw std::system_error(error, std::generic_category(), "the thread's instance map cannot be kept");
    }
    // Ownership passes to the thread-specific key once pthread_setspecific has succeeded; until
    // then the unique_ptr frees the owner if something throws.
    t_thread_map = owner.release();
  }
  return t_thread_map;
}
