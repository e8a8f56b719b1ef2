#pragma once
// Singletons shared by every module loaded into one process (or one thread):
// an instance is found by its key text, created once, and destroyed with the
// map in the reverse order of creation.

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "vesk/instance/recursive_spin_lock.h"

namespace vesk {

class OrderedUniqueInstanceMap {
 public:
  using Create = void* (*)();
  using Destroy = void (*)(void*);

  OrderedUniqueInstanceMap();
  ~OrderedUniqueInstanceMap();
  OrderedUniqueInstanceMap(const OrderedUniqueInstanceMap&) = delete;
  OrderedUniqueInstanceMap& operator=(const OrderedUniqueInstanceMap&) = delete;

  // The instance under `key`, made with `create` when absent. With `locked`
  // the map's recursive lock is held throughout, so `create` may call back in.
  // Exceptions from `create` propagate and leave the map unchanged.
  void* find_or_create(const std::string& key, Create create, Destroy destroy, bool locked);

 private:
  struct Entry {
    void* instance;
    Destroy destroy;
  };
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  RecursiveSpinLock lock_;
  std::list<Entry> entries_;  // creation order
};

using InstanceMapOwner = std::shared_ptr<OrderedUniqueInstanceMap>;

}  // namespace vesk

// Exported by the host executable so that every module in the process finds
// the same maps. Each returns the address of a shared owner, created on first
// call; a module that keeps a map copies the owner.
extern "C" {
vesk::InstanceMapOwner* vesk_get_unique_instance_map_korvel();
vesk::InstanceMapOwner* vesk_get_unique_tls_instance_map_korvel();
}
