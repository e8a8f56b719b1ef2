#pragma once
// The reference text of the model's test recording, a text member of the
// model archive.

#include <string>

namespace sorvik0 {

// The member's non-empty lines, trimmed of blanks, tabs, CR and LF, each
// followed by one blank; "" when the member cannot be opened.
std::string read_archive_text(const std::string& archive_path, const std::string& entry_name);

}  // namespace sorvik0
