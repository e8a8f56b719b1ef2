#pragma once
// Why a model archive could not be loaded, in the user's terms. The engine
// reports every such failure as a configuration it cannot find; the host
// looks at the file itself to say what is really wrong with it.

#include <string>

namespace platform_host {

// One sentence naming `path` and its defect (missing, a directory,
// unreadable, not a zip archive, no "config.json", members the engine's
// password does not open), or empty when the archive opens and its
// configuration reads. Reads at most the archive's directory and its
// configuration member.
std::string diagnose_model_archive(const std::string& path);

}  // namespace platform_host
