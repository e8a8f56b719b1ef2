#pragma once
// Reference texts kept beside an audio file on the file system.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The lines of a text file, trimmed of blanks, tabs, carriage returns and
// line feeds, empty ones dropped, each followed by one blank; "" when the
// file cannot be opened.
std::string read_text_file(const std::string& file);

// The first non-empty of "<audio>.txt", "<stem>.trans" and "<stem>.txt",
// where the stem is the audio path without its ".xyz" extension; the stem
// files are only tried when the path ends in a dot and three characters.
// Only names made from `audio_path` are opened.
std::string read_reference(const std::string& audio_path);

SONARO_PROFILE_END
}  // namespace sonaro
