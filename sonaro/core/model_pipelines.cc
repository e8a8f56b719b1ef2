/*
 * Finds names in the configuration by the shape of the values rather than by a fixed list. Both
 * searches fetch a section as text, parse it and walk its members in order, and give an empty list
 * when the section cannot be read; listed_names() turns such a result into text for a message.
 */
#include "sonaro/core/model_pipelines.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/json_node.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool describes_pipeline(const json_node_t& value) {
  if (value.type() != json_node_t::OBJECT) return false;
  if (value.get("mode").type() != json_node_t::NONE) return true;
  // One typed member is enough: {"a": {"type": "x"}} counts as a pipeline, {"a": {"size": 2}} does
  // not.
  for (int i = 0; i < value.size(); ++i) {
    if (value.at(i).get("type").type() == json_node_t::STRING) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> model_pipeline_names(const config_base_t& config) {
  std::string text;
  // The empty path asks for the whole configuration.
  if (!config.get_value("", text)) return {};
  const json_node_t root = json_node_t::parse(text);
  std::vector<std::string> names;
  for (int i = 0; i < root.size(); ++i) {
    // A name with the path separator cannot be reached by its path.
    const std::string key = root.key_at(i);
    if (!key.empty() && key.find('/') == std::string::npos && describes_pipeline(root.at(i))) names.push_back(key);
  }
  return names;
}

std::vector<std::string> components_with_part(const config_base_t& config, const std::string& part) {
  std::string text;
  if (!config.get_value("components", text)) return {};
  const json_node_t components = json_node_t::parse(text);
  std::vector<std::string> names;
  for (int i = 0; i < components.size(); ++i) {
    // A part that is present but not an object does not count.
    if (components.at(i).get(part).type() == json_node_t::OBJECT) names.push_back(components.key_at(i));
  }
  return names;
}

std::string listed_names(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "'" : ", '") + visible_text(name) + "'";
  return listed;
}

SONARO_PROFILE_END
}  // namespace sonaro
