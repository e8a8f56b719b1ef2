#pragma once
// Output paths that the aligners and the confidence data set must not write:
// links inside the working directory that lead out of it, and paths that
// cannot be opened.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/log.h"

namespace sonaro::postproc_test {

// A fresh folder outside the working directory, reached through "lnk" (a
// link to it) and "lnk_file" (a link to a file in it that does not exist
// yet); removed with the object.
class outside_links_t {
 public:
  outside_links_t() {
    std::string name = (std::filesystem::temp_directory_path() / "outside.XXXXXX").string();
    if (!mkdtemp(name.data())) throw std::runtime_error("no folder outside the working directory");
    folder = name;
    std::filesystem::create_directory_symlink(folder, "lnk");
    std::filesystem::create_symlink(folder / "file.txt", "lnk_file");
  }
  ~outside_links_t() {
    std::error_code ec;
    for (const char* link : {"lnk", "lnk_file"}) std::filesystem::remove(link, ec);
    std::filesystem::remove_all(folder, ec);
  }
  outside_links_t(const outside_links_t&) = delete;
  outside_links_t& operator=(const outside_links_t&) = delete;

  static std::vector<std::string> paths() { return {"lnk/x.txt", "lnk_file"}; }
  bool written() const { return !std::filesystem::is_empty(folder); }

  std::filesystem::path folder;
};

// "nodir/x.txt" (no such folder) and "adir" (a folder, made here).
inline std::vector<std::string> unopenable_paths() {
  std::filesystem::create_directories("adir");
  return {"nodir/x.txt", "adir"};
}

inline std::string open_error(const std::string& path) {
  return "aligner_out:: cannot open the output file '" + path + "'";
}

// The ERROR lines logged while it lives (a handler sees every line unless
// the log is off).
class error_lines_t {
 public:
  error_lines_t() : saved_level_(log_t::instance().level.load()) {
    log_t::instance().level = LOG_ERROR;
    log_t::instance().set_handler(sink_);
  }
  ~error_lines_t() {
    log_t::instance().set_handler(nullptr);
    log_t::instance().level = saved_level_;
  }
  error_lines_t(const error_lines_t&) = delete;
  error_lines_t& operator=(const error_lines_t&) = delete;
  const std::vector<std::string>& lines() const { return sink_->lines; }

 private:
  struct sink_t : internal_log_handler_t {
    void log(int level, std::string text) override {
      if (level == LOG_ERROR) lines.push_back(std::move(text));
    }
    std::vector<std::string> lines;
  };
  int saved_level_;
  std::shared_ptr<sink_t> sink_ = std::make_shared<sink_t>();
};

}  // namespace sonaro::postproc_test
