#pragma once
// Grapheme-to-symbol rules: which acoustic symbol a letter is spoken as.
// Read from a ".gr2sym" member (any member whose name holds "gr2sym"):
// one "<grapheme> <symbol>" pair per line, fields split at blanks and tabs.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// {the grapheme's UTF-16 code unit, symbol name}, in file order.
using gr2sym_list_t = std::vector<std::pair<char16_t, std::string>>;

// Reads every line of `reader` (open, or not open: then an empty list).
// Empty lines are skipped; a line of any other field count than two, or a
// grapheme outside the Basic Multilingual Plane, makes the whole file
// unusable: ERROR "Incorrect gr2sym file." and an empty pointer. Only the
// first character of the grapheme field counts. Malformed UTF-8 throws
// std::range_error "bad conversion". Cost: linear in the file.
std::shared_ptr<gr2sym_list_t> read_gr2sym_list(const iof_t& reader);

SONARO_PROFILE_END
}  // namespace sonaro
