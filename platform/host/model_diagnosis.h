#pragma once
// Why a model archive could not be loaded, in the user's terms. The engine
// reports every such failure as a configuration it cannot find; the host
// looks at the file itself to say what is really wrong with it.

#include <string>
#include <vector>

namespace platform_host {

// One sentence naming `path` and its defect (missing, a directory,
// unreadable, not a zip archive, no "config.json", members the engine's
// password does not open), or empty when the archive opens and its
// configuration reads. Reads at most the archive's directory and its
// configuration member.
std::string diagnose_model_archive(const std::string& path);

struct ModelPipeline {
  std::string name;
  std::string mode;  // "FILE", "STREAMER", ...
};

// The pipelines the configuration of the archive at `path` defines, in its
// order; empty when the archive or its configuration cannot be read.
std::vector<ModelPipeline> model_pipelines(const std::string& path);

// One sentence saying that the archive at `path` has no pipeline `name`
// and listing those it has with their modes, or empty when it has that pipeline or its
// pipelines cannot be read.
std::string diagnose_pipeline_name(const std::string& path, const std::string& name);

}  // namespace platform_host
