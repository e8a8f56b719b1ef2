#pragma once
// The aligner's output files, one component per file and model (type
// "aligner_out", named by the file's path): the file is opened and emptied
// once, when the model first asks for it, and every worker's aligner
// appends whole lines to it through one lock. The file is read while it
// grows, so it is written in place.

#include <memory>
#include <mutex>
#include <string>

#include "platform/files/checked_file.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class aligner_output_t : public model_component_t {
 public:
  // Empties (creates) the file at `name`; a file that cannot be opened
  // (its folder missing, a folder, outside the working directory once its
  // links are followed) logs an ERROR and receives nothing later either.
  aligner_output_t(std::string name, std::string path, std::shared_ptr<config_base_t> config);

  std::string tag() const override { return "ALIGNER_OUT/" + name; }
  int kind() const override { return 3; }

  // Appends `text` as it is and flushes it. Thread-safe. A line that cannot
  // be written throws runtime_exception naming the file and the reason, and
  // so does every later line: the file has lost lines and stays incomplete.
  void append(const std::string& text);

 private:
  std::mutex mutex_;
  files::checked_file out_;
  bool refused_ = false;
};

// True when `path` stays inside the working directory: not empty, relative,
// without a ".." component, and (when its folder exists) inside it with
// every link of the path followed.
bool aligner_output_path_ok(const std::string& path);

std::shared_ptr<model_component_t> make_aligner_output(const std::string& name, const std::string& path,
                                                       std::shared_ptr<config_base_t> config,
                                                       std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
