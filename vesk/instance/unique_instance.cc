/*
 * The function-local static fetches the owner on the first call, and later calls reuse it.
 */
#include "vesk/instance/unique_instance.h"

namespace vesk::detail {

OrderedUniqueInstanceMap& process_instance_map() {
  static const InstanceMapOwner owner = *vesk_get_unique_instance_map_korvel();
  return *owner;
}

}  // namespace vesk::detail
