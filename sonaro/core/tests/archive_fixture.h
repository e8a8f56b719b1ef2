#pragma once
// Writes small model archives for tests with the project's zarc tool.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sonaro/core/tests/zarc_test_support.h"

namespace sonaro::testing {

// Packs `members` (name -> content) into `archive` (relative to the working
// directory) and answers its path; fails the calling test on error.
inline std::string make_archive(const std::string& archive, const std::map<std::string, std::string>& members) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::current_path() / (archive + ".src");
  fs::remove_all(dir);
  for (const auto& [name, content] : members) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  const std::string path = (fs::current_path() / archive).string();
  fs::remove(path);
  const std::string cmd = zarc_tool() + " pack '" + path + "' '" + dir.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return path;
}

}  // namespace sonaro::testing
