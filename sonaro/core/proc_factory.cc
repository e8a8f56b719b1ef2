/*
 * Maps a processor type name to the function that builds it, in one process-wide table guarded by
 * a mutex. Construction enters the core types and, outside the legacy profile, the refused names
 * with their messages; later calls add, replace or erase creators. Creation looks the type up
 * under the lock and reports failure as a code and message instead of throwing for an unknown
 * name.
 */
#include "sonaro/core/proc_factory.h"

#include "sonaro/core/null_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

proc_factory_t& proc_factory_t::instance() {
  static proc_factory_t factory;
  return factory;
}

proc_factory_t::proc_factory_t() {
  const proc_creator_t make_null = [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<null_proc_t>(std::move(m));
  };
  creators_["null"] = make_null;
  creators_["stub"] = make_null;
#if !SONARO_LEGACY
  // The legacy generation runs these types; this one refuses them by name.
  refused_ = {
      {"fft", "fft is deprecated."},
      {"fbank", "fbank is deprecated."},
      {"mfcc", "mfcc is deprecated."},
      {"seg", "seg (vad gauss) is deprecated."},
      {"vad", "vad (gauss) is deprecated."},
      {"conf", "Conf proc is deprecated."},
      {"conf_dset", "conf_dset is deprecated."},
      {"bayes", "bayes proc is deprecated."},
  };
#endif
}

void proc_factory_t::register_type(const std::string& type, proc_creator_t creator) {
  // The lock is not recursive, so a caller must not already hold it.
  std::lock_guard<std::mutex> lock(mutex_);
  creators_[type] = std::move(creator);
}

std::vector<std::string> proc_factory_t::types() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  names.reserve(creators_.size());
  // The map iterates in key order, which is what makes the list sorted.
  for (const auto& [type, creator] : creators_) names.push_back(type);
  return names;
}

void proc_factory_t::unregister_type(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing an absent name does nothing.
  creators_.erase(type);
}

proc_factory_t::outcome_t proc_factory_t::create(const std::string& name, const std::string& type,
                                                 std::shared_ptr<model_t> model) const {
  // Copied under the lock and called after its release, so a creator may itself use the factory
  // without deadlocking, and a concurrent unregister cannot destroy it mid-call.
  proc_creator_t creator;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusals come first: registering a creator for a refused name does not lift its refusal.
    if (auto r = refused_.find(type); r != refused_.end()) return {nullptr, -11, r->second};
    if (auto c = creators_.find(type); c != creators_.end()) creator = c->second;
  }
  if (!creator) return {nullptr, -5, "Unrecognized pipeline's proc. name: " + name + " type:" + type};
  return {creator(std::move(model)), 0, {}};
}

SONARO_PROFILE_END
}  // namespace sonaro
