#pragma once
// The configuration object over the engine's JSON document.
//
// Thread-safe: one recursive mutex guards every operation on the tree, so
// each operation is atomic; a sequence of them (has, then get_value) is not.
// Owned through std::shared_ptr<config_base_t>.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/json_node.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class json_config_t : public config_base_t {
 public:
  json_config_t() = default;

  // argv[1], argv[3], ... must start with "-" and each needs a value after
  // it; on any failure the tree is unchanged.
  bool parse_args(int argc, const char* const* argv) override;
  // Replaces the tree with the parsed member; running arguments ("args")
  // loaded before survive as a further "args" member.
  bool load(const std::string& model_path, const std::string& config_name) override;
  // Reads the member through its own zarc_map_t, which is closed on return.
  std::string read_file(const std::string& archive_path, const std::string& member) override;
  void print_help(const std::string& section) const override;
  std::string to_text(const std::string& prefix) const override;
  // Changes the node that get_value reads for `path`.
  void set_param(const std::string& path, const std::string& value, bool report_missing, bool create) override;
  void set_node(const std::string& path, const std::string& json) override;
  bool remove(const std::string& path) override;
  void clear() override;
  std::shared_ptr<config_base_t> clone() const override;
  bool get_value(const std::string& path, std::string& value) const override;

 private:
  mutable std::recursive_mutex mutex_;
  json_node_t root_;
};

SONARO_PROFILE_END
}  // namespace sonaro
