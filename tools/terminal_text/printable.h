#pragma once

#include <string>
#include <string_view>

namespace terminal_text {

// The one escaping of outside text (file names, model paths, names from a
// request, lines of a library) in what the command-line programs write:
// `text` as it may be echoed to a terminal: control characters (C0, DEL and
// the C1 range U+0080..U+009F) and bytes that are not UTF-8 are written as
// escapes (\n, \t, \r, \xHH, \u00HH); everything else is copied unchanged.
std::string printable(std::string_view text);

}  // namespace terminal_text
