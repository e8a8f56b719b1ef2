#pragma once
// A processor's output message, taken again on the next call once every
// consumer has let go of it, so the rows and results it carries keep their
// storage from one pull to the next. A message still held elsewhere is left
// to its holder and a fresh one is made. Pipelines run on one thread at a
// time, so the owner count is stable while it is read.

#include <memory>
#include <utility>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The message in `slot` when nobody else holds it, else a new one made from
// `args` (and kept in `slot` for next time).
template <typename Msg, typename... Args>
std::shared_ptr<Msg>& reuse_msg(std::shared_ptr<Msg>& slot, Args&&... args) {
  if (!slot || slot.use_count() != 1) slot = std::make_shared<Msg>(std::forward<Args>(args)...);
  return slot;
}

SONARO_PROFILE_END
}  // namespace sonaro
