#pragma once
// Typed access to the shared instance maps. A type is found under the key
// T::kInstanceKeyPrefix + T::kInstanceTypeName, texts that every module
// sharing the map must spell alike.

#include <string>

#include "vesk/instance/ordered_unique_instance_map.h"

namespace vesk {

namespace detail {
// The process map's owner, copied once and kept until the process ends.
OrderedUniqueInstanceMap& process_instance_map();

template <class T>
void* create_instance() {
  return new T();
}
template <class T>
void destroy_instance(void* instance) {
  delete static_cast<T*>(instance);
}
}  // namespace detail

// The process-wide T, created on first request. Thread-safe.
template <class T>
std::string instance_key() {
  return std::string(T::kInstanceKeyPrefix) + T::kInstanceTypeName;
}

template <class T>
T& get_unique_instance() {
  void* p = detail::process_instance_map().find_or_create(
      instance_key<T>(), &detail::create_instance<T>, &detail::destroy_instance<T>,
      /*locked=*/true);
  return *static_cast<T*>(p);
}

// The calling thread's T, created on the thread's first request; it lives
// until the thread ends, with the thread's map. Only trivially destructible
// thread_locals here: registering a destructor allocates, and a failure
// there ends the process.
template <class T>
T& get_tls_instance() {
  thread_local OrderedUniqueInstanceMap* map = vesk_get_unique_tls_instance_map_korvel()->get();
  thread_local T* cached = static_cast<T*>(map->find_or_create(
      instance_key<T>(), &detail::create_instance<T>, &detail::destroy_instance<T>,
      /*locked=*/false));
  return *cached;
}

}  // namespace vesk
