#include "sonaro/postproc/aligner_output.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

namespace fs = std::filesystem;

struct output_file_t {
  fs::path file;  // every link of the folders and of the file followed
  bool folder_missing = false;
};

// Where writing to `path` would land: no file when its folder does not exist
// or the file is a link that leads nowhere.
output_file_t resolve(const std::string& path) {
  std::error_code ec;
  const fs::path given(path);
  const fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
  if (ec) return {{}, true};
  fs::path file = folder / given.filename();
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    file = fs::canonical(file, ec);
    if (ec) return {};
  }
  return {file};
}

bool inside_working_directory(const fs::path& file) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);  // links resolved already
  if (ec) return false;
  return std::mismatch(here.begin(), here.end(), file.begin(), file.end()).first == here.end() && file != here;
}

}  // namespace

aligner_output_t::aligner_output_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  // What is opened is the resolved file, checked again here.
  const fs::path file = resolve(name).file;
  if (!file.empty() && inside_working_directory(file)) out_.open(file.string(), files::checked_file::mode::truncate);
  refused_ = !out_.is_open();
  if (refused_) SONARO_LOG(LOG_ERROR) << "aligner_out:: cannot open the output file '" << name << "'";
}

void aligner_output_t::append(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refused_) return;  // said when it was opened
  if (!out_.write(text) || !out_.flush()) throw runtime_exception("aligner_out:: " + out_.failure());
}

bool aligner_output_path_ok(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (const std::string& part : split_string(path, "/")) {
    if (part == "..") return false;
  }
  // A missing folder is reported when the file fails to open.
  const output_file_t out = resolve(path);
  return out.folder_missing || (!out.file.empty() && inside_working_directory(out.file));
}

std::shared_ptr<model_component_t> make_aligner_output(const std::string& name, const std::string& path,
                                                       std::shared_ptr<config_base_t> config,
                                                       std::shared_ptr<component_extra_params_t>) {
  if (!aligner_output_path_ok(name)) return nullptr;
  return std::make_shared<aligner_output_t>(name, path, std::move(config));
}

SONARO_PROFILE_END
}  // namespace sonaro
