#pragma once
// The aligner's output files, one component per file and model (type
// "aligner_out", named by the file's path): the file is opened and emptied
// once, when the model first asks for it, and every worker's aligner
// appends whole lines to it through one lock.

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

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

  // Appends `text` as it is and flushes it. Thread-safe.
  void append(const std::string& text);

 private:
  std::mutex mutex_;
  std::ofstream out_;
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
