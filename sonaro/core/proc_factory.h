#pragma once
// The processor factory: one explicit table from type name to creator.
// Modules add their types through register_type (called from the engine's
// registration function, never from static initialisers); tests add their own
// processor types the same way.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class model_t;
class proc_t;

using proc_creator_t = std::function<std::shared_ptr<proc_t>(std::shared_ptr<model_t>)>;

class proc_factory_t {
 public:
  // The process-wide table; built on first use with the core types and the
  // refused types of the previous engine generation.
  static proc_factory_t& instance();

  // Adds or replaces a type. Thread-safe.
  void register_type(const std::string& type, proc_creator_t creator);
  void unregister_type(const std::string& type);
  // The names of the types it makes, sorted.
  std::vector<std::string> types() const;

  struct outcome_t {
    std::shared_ptr<proc_t> proc;
    int code = 0;         // 0, -11 (legacy type) or -5 (unknown type)
    std::string message;  // why it was refused
  };
  // Creates a processor of `type` for the processor `name`.
  outcome_t create(const std::string& name, const std::string& type, std::shared_ptr<model_t> model) const;

 private:
  proc_factory_t();
  mutable std::mutex mutex_;
  std::map<std::string, proc_creator_t> creators_;
  std::map<std::string, std::string> refused_;  // legacy type -> message
};

SONARO_PROFILE_END
}  // namespace sonaro
