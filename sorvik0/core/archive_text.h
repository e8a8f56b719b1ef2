#pragma once
// The reference text of the model's test recording, a text member of the
// model archive.

#include <string>
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

// The member's non-empty lines, trimmed of blanks, tabs, CR and LF, each
// followed by one blank; "" when the member cannot be opened.
std::string read_archive_text(const std::string& archive_path, const std::string& entry_name);

SONARO_PROFILE_END
}  // namespace sorvik0
