#pragma once
// Shared by the configuration tests: a log recorder and a configuration whose
// files come from memory instead of an archive.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/json_config.h"
#include "sonaro/core/log.h"

namespace sonaro {

struct config_log_recorder_t : internal_log_handler_t {
  std::vector<std::pair<int, std::string>> lines;
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
};

class memory_config_t : public json_config_t {
 public:
  std::map<std::string, std::string> files;  // member name -> text
  std::string read_file(const std::string&, const std::string& member) override {
    const auto it = files.find(member);
    return it == files.end() ? "" : it->second;
  }
};

// A configuration loaded from `json` as its "config.json".
inline std::shared_ptr<memory_config_t> config_from(const std::string& json) {
  auto config = std::make_shared<memory_config_t>();
  config->files["config.json"] = json;
  config->load("model.zarc", "config.json");
  return config;
}

}  // namespace sonaro
