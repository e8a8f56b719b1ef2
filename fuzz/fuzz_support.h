#pragma once
// What the fuzz targets share: scratch files, archives written in process
// (stored, unencrypted, which the archive layer reads like encrypted ones),
// inputs cut into parts, and a silent engine log.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace sonaro::fuzz {

// Separates the parts of an input that feeds several files; the
// dictionaries list it.
inline constexpr const char* kPartSeparator = "\n--8<--\n";

// Once per process: the engine log goes nowhere.
void quiet_log();

// A path for `name` in the temporary directory, unique to this process; what
// stands there at exit (a file, or a directory a target filled) is removed.
std::string scratch_path(const std::string& name);
// Writes `bytes` to scratch_path(name) and answers the path.
std::string write_scratch(const std::string& name, const std::string& bytes);
// Writes an archive of `members` (name -> content) to scratch_path(name).
std::string write_archive(const std::string& name, const std::map<std::string, std::string>& members);
// The members of a model archive (decrypted with the archive password).
std::map<std::string, std::string> read_archive(const std::string& path);

// std::invalid_argument / std::out_of_range: a number the readers refuse
// (std::sto*, a configuration getter's integer, a file's field named with
// its line), which they let through by design.
bool is_conversion_error(const std::exception& e);

// The input as text, and cut at kPartSeparator into at most `parts`
// pieces (the last keeps any further separators); missing parts are empty.
std::string as_text(const uint8_t* data, size_t size);
std::vector<std::string> split_parts(const uint8_t* data, size_t size, size_t parts);

}  // namespace sonaro::fuzz
