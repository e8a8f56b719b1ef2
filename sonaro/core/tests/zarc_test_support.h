#pragma once
// Helpers for tests that need model archives: files are written into the
// test's working directory and packed by running the zarc tool.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "sonaro/core/log.h"

namespace sonaro::testing {

inline std::string zarc_tool() { return std::string(SONARO_BINARY_DIR) + "/tools/zarc/zarc"; }

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs zarc with `args`; answers its exit status. Standard output and error
// go to the given files when they are not empty.
inline int run_zarc(const std::vector<std::string>& args, const std::string& out_file = "",
                    const std::string& err_file = "") {
  std::string command = quoted(zarc_tool());
  for (const auto& a : args) command += " " + quoted(a);
  command += " >" + (out_file.empty() ? std::string("/dev/null") : quoted(out_file));
  command += " 2>" + (err_file.empty() ? std::string("/dev/null") : quoted(err_file));
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Collects the engine log while installed.
struct log_capture_t : internal_log_handler_t {
  std::vector<std::pair<int, std::string>> lines;
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
};

// Installs a log_capture_t for the lifetime of the guard.
class captured_log_t {
 public:
  captured_log_t() : capture_(std::make_shared<log_capture_t>()) { log_t::instance().set_handler(capture_); }
  ~captured_log_t() { log_t::instance().set_handler(nullptr); }
  const std::vector<std::pair<int, std::string>>& lines() const { return capture_->lines; }

 private:
  std::shared_ptr<log_capture_t> capture_;
};

}  // namespace sonaro::testing
