/*
 * Keeps the settings tree and serves reads and changes by slash-separated path under one mutex.
 * Running arguments are stored as strings under "args"; load then replaces the tree with the
 * archive's configuration and puts those arguments back. Strings are read out unescaped, other
 * nodes as JSON text. The help listing works on a copy of the tree and shows running arguments
 * beside the defaults they stand in for.
 */
#include "sonaro/core/json_config.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "sonaro/core/log.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

using lock_t = std::lock_guard<std::recursive_mutex>;

std::vector<std::string> path_keys(const std::string& path) { return split_string(path, "/"); }

bool has_slash(const std::string& path) { return path.find('/') != std::string::npos; }

json_node_t string_node(const std::string& text) {
  json_node_t node(json_node_t::STRING);
  node.set_text(text);
  return node;
}

struct help_entry_t {
  std::string key;
  std::string value;
};

// Builds the settings listing of print_help over one copy of the tree.
class help_listing_t {
 public:
  // root_ is declared before args_, so it is already filled when args_ is read from it.
  explicit help_listing_t(json_node_t root) : root_(std::move(root)), args_(root_.get("args")) {}

  // Good for one call, as the list is moved out at the end. The section is looked up at any depth,
  // and the names of its members are listed before their settings.
  std::vector<help_entry_t> entries(const std::string& section) {
    add("args", "");
    for (int i = 0; i < args_.size(); ++i) add("\t" + args_.key_at(i), written(args_.at(i)));
    add("asr", "");
    add_settings(root_.get("asr"));
    add(section, "");
    const json_node_t group = root_.find(section);
    for (int i = 0; i < group.size(); ++i) add_member_names(group.key_at(i), group.at(i));
    for (int i = 0; i < group.size(); ++i) {
      if (group.key_at(i) != "mode") add_member_settings(group.key_at(i), group.at(i));
    }
    return std::move(entries_);
  }

 private:
  static std::string written(const json_node_t& node) { return node.to_text(""); }
  static bool is_pipeline(const std::string& type) { return type == "am_pipeline" || type == "dec_pipeline"; }
  static std::string type_of(const json_node_t& node) { return node.get("type").as_string(); }
  static std::string named(const std::string& key, const std::string& type) { return "'" + key + "'(" + type + ")"; }

  void add(std::string key, std::string value) { entries_.push_back({std::move(key), std::move(value)}); }

  json_node_t base_component(const std::string& key) const {
    return root_.get("components").get("base").get(key);
  }

  // Each setting of `node`, with a running argument of the same key shown
  // in its place.
  void add_settings(const json_node_t& node) {
    // An argument is matched by its bare key, whatever the node. Arguments are strings, so a
    // setting of 10 with a running argument of 12 is shown as "12" in quotes, a tab and (default:
    // 10).
    for (int i = 0; i < node.size(); ++i) {
      const std::string key = node.key_at(i);
      std::string value = written(node.at(i));
      const json_node_t arg = args_.get(key);
      if (arg.type() != json_node_t::NONE) value = written(arg) + "\t(default: " + value + ")";
      add("\t" + key, value);
    }
  }

  void add_member_names(const std::string& key, const json_node_t& value) {
    const std::string type = type_of(value);
    if (key == "mode") {
      add("mode", value.as_string());
    } else if (!is_pipeline(type)) {
      add(named(key, type), "");
    } else {
      // A pipeline entry stands for several members, which are found in components/base under the
      // pipeline's own key.
      const json_node_t members = base_component(key);
      for (int i = 0; i < members.size(); ++i) add(named(members.key_at(i), type_of(members.at(i))), "");
    }
  }

  void add_member_settings(const std::string& key, const json_node_t& value) {
    if (!is_pipeline(type_of(value))) {
      add(key + " params", "");
      add_settings(root_.get("processors").get(key));
      return;
    }
    const json_node_t members = base_component(key);
    // Members of a pipeline take their settings from here, other entries from the "processors" at
    // the top of the tree.
    const json_node_t processors = root_.get("components").get("base").get("processors");
    for (int i = 0; i < members.size(); ++i) {
      add(members.key_at(i) + " params", "");
      add_settings(processors.get(members.key_at(i)));
    }
  }

  json_node_t root_;
  json_node_t args_;
  std::vector<help_entry_t> entries_;
};

constexpr size_t HELP_KEY_WIDTH_MAX = 32;

}  // namespace

// A missing path leaves `value` untouched. A string comes out without quotes and escapes, a number
// as its digits, an object as JSON text over several lines.
bool json_config_t::get_value(const std::string& path, std::string& value) const {
  lock_t lock(mutex_);
  const json_node_t node = root_.find_path(path_keys(path));
  if (node.type() == json_node_t::NONE) return false;
  value = node.type() == json_node_t::STRING ? node.as_string() : node.to_text("");
  return true;
}

void json_config_t::set_param(const std::string& path, const std::string& value, bool report_missing, bool create) {
  lock_t lock(mutex_);
  if (has(path)) {
    // The node get_value reads, even when a key is not a direct child.
    root_.set_text_found(path_keys(path), value);
    if (!create) SONARO_LOG(LOG_INFO) << "Parameter '" << path << "' is overwritten by '" << value << "'";
  } else if (create) {
    // For a nested path, set makes the parents that are missing; a bare key goes directly under
    // the root.
    if (has_slash(path)) {
      root_.set(path_keys(path), string_node(value));
    } else {
      root_.add_member(path, string_node(value));
    }
  } else if (report_missing) {
    SONARO_LOG(LOG_ERROR) << "Parameter '" << path << "' not set because it is not in the configuration.";
  }
}

void json_config_t::set_node(const std::string& path, const std::string& json) {
  lock_t lock(mutex_);
  const json_node_t node = json_node_t::parse(json);
  // set merges into a node already there and keeps its other members, while add_member makes get
  // answer the new node alone.
  if (has_slash(path)) {
    root_.set(path_keys(path), node);
  } else {
    root_.add_member(path, node);
  }
}

bool json_config_t::remove(const std::string& path) {
  lock_t lock(mutex_);
  return root_.remove(has_slash(path) ? path_keys(path) : std::vector<std::string>{path});
}

void json_config_t::clear() {
  lock_t lock(mutex_);
  root_.clear();
}

std::shared_ptr<config_base_t> json_config_t::clone() const {
  lock_t lock(mutex_);
  auto copy = std::make_shared<json_config_t>();
  // Copies the whole tree. The copy has a mutex of its own, and later changes to one do not reach
  // the other.
  copy->root_ = root_;
  return copy;
}

std::string json_config_t::to_text(const std::string& prefix) const {
  lock_t lock(mutex_);
  return prefix + root_.to_text(prefix);
}

std::string json_config_t::read_file(const std::string& archive_path, const std::string& member) {
  std::string text;
  // Declared outside the try block so that it outlives the reader, which ends with the block.
  zarc_map_t archives;
  try {
    // A refused configuration has had its ERROR line; it is not loaded.
    iof_t reader = archives.open_file(archive_path, member, member_kind_t::configuration);
    if (reader && reader->is_open()) text = read_joined_lines(*reader);
  } catch (const member_over_limit_exception&) {
    text.clear();
  }
  return text;
}

bool json_config_t::load(const std::string& model_path, const std::string& config_name) {
  lock_t lock(mutex_);
  const std::string text = read_file(model_path, config_name);
  // The tree has not been touched yet, so an empty or missing member leaves the earlier
  // configuration in place.
  if (text.empty()) {
    // A missing or damaged archive has had its line from the registry, and an
    // oversized member from its limit: only a member that gives nothing is
    // named here.
    const std::string problem = zarc_map_t::member_problem(model_path, config_name);
    if (!problem.empty()) SONARO_LOG(LOG_ERROR) << "Model config: the archive '" << model_path << "' " << problem;
    return false;
  }
  // Has to be copied before the next line replaces the tree. It is added last below, so
  // get("args") answers the running arguments even where the file has an "args" of its own.
  const json_node_t args = root_.get("args");
  root_ = json_node_t::parse(text);
  if (root_.type() == json_node_t::NONE) {
    SONARO_LOG(LOG_ERROR) << "Error while config parsing. model/config: " << model_path << "/" << config_name;
    return false;
  }
  if (args.type() != json_node_t::NONE) root_.add_member("args", args);
  return true;
}

bool json_config_t::parse_args(int argc, const char* const* argv) {
  lock_t lock(mutex_);
  if (argc <= 1) {
    SONARO_LOG(LOG_ERROR) << "No running arguments. -model is required. Please check.";
    return false;
  }
  json_node_t args(json_node_t::OBJECT);
  // Steps over pairs: with argc 5 the keys are at 1 and 3, their values at 2 and 4. Only keys are
  // checked for "-", so a value such as -1 is accepted.
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key.empty() || key[0] != '-') {
      SONARO_LOG(LOG_ERROR) << "Incorrect running arguments. Please check: " << key;
      return false;
    }
    if (i + 1 >= argc) {
      SONARO_LOG(LOG_ERROR) << "Incorrect running arguments. Please check value of " << key;
      return false;
    }
    args.add_member(key.substr(1), string_node(argv[i + 1]));
  }
  // add_member does not set the type, and size() counts members only for an OBJECT; without this a
  // fresh root would seem empty.
  root_.set_type(json_node_t::OBJECT);
  root_.add_member("args", args);
  return true;
}

void json_config_t::print_help(const std::string& section) const {
  lock_t lock(mutex_);
  const std::vector<help_entry_t> entries = help_listing_t(root_).entries(section);
  SONARO_LOG(LOG_INFO) << "Build: " << __DATE__ << " " << __TIME__;
  size_t width = 1;
  for (const auto& entry : entries) width = std::max(width, entry.key.size());
  // Shorter keys are padded to the width and longer ones cut: if the longest key has 40 bytes, the
  // column is 32 wide.
  width = std::min(width, HELP_KEY_WIDTH_MAX);
  for (const auto& entry : entries) {
    std::string key = entry.key.substr(0, width);
    key.resize(width, ' ');
    // Headings carry an empty value. A string setting that is empty is still written with its two
    // quotes, so it is printed as a setting.
    if (entry.value.empty()) {
      SONARO_LOG(LOG_INFO) << "---\t\t" << key << "---";
    } else {
      SONARO_LOG(LOG_INFO) << key << " = " << entry.value;
    }
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
