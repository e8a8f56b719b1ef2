#include "sonaro/postproc/aligner_output.h"

#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

aligner_output_t::aligner_output_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), nullptr),
      out_(name, std::ios::out | std::ios::trunc) {}

void aligner_output_t::append(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!out_) return;
  out_ << text;
  out_.flush();
}

bool aligner_output_path_ok(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (const std::string& part : split_string(path, "/")) {
    if (part == "..") return false;
  }
  return true;
}

std::shared_ptr<model_component_t> make_aligner_output(const std::string& name, const std::string& path,
                                                       std::shared_ptr<config_base_t> config,
                                                       std::shared_ptr<component_extra_params_t>) {
  if (!aligner_output_path_ok(name)) return nullptr;
  return std::make_shared<aligner_output_t>(name, path, std::move(config));
}

SONARO_PROFILE_END
}  // namespace sonaro
