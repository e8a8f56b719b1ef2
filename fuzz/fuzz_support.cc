/*
 * Gives the fuzz targets their common tools: a silenced log, scratch files and archives made from
 * input bytes, an archive reader, and helpers that sort exceptions and cut inputs. Every written
 * file gets its path from scratch_path(), which also enters it in a process-wide set, and that
 * set's destructor removes the files at a normal exit. The paths depend only on process and name,
 * so a target that writes the same name for each input reuses one file.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

#include "sonaro/core/archive_password.h"
#include "sonaro/core/log.h"

namespace sonaro::fuzz {
namespace {

struct silent_log_t : internal_log_handler_t {
  void log(int, std::string) override {}
};

// Scratch files (and directories a target fills) are removed when the
// process ends normally.
struct scratch_files_t {
  // A set, so a name used again for every input is held once.
  std::set<std::string> paths;
  ~scratch_files_t() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    for (const auto& p : paths) std::filesystem::remove_all(p, ignored);
  }
};

scratch_files_t& scratch_files() {
  static scratch_files_t files;
  return files;
}

}  // namespace

void quiet_log() {
  // The static's initialiser runs once per process, so calling this for every input costs nothing
  // more than a check.
  static const bool done = [] {
    log_t::instance().set_handler(std::make_shared<silent_log_t>());
    return true;
  }();
  (void)done;
}

std::string scratch_path(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The process id keeps targets running side by side apart: "lm.arpa" in process 123 becomes
  // "sonaro-fuzz-123-lm.arpa".
  std::string path = (dir / ("sonaro-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
  scratch_files().paths.insert(path);
  return path;
}

std::string write_scratch(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_path(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed out.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string write_archive(const std::string& name, const std::map<std::string, std::string>& members) {
  const std::string path = scratch_path(name);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot write " + path);
  for (const auto& [member, content] : members) {
    // With the last argument 0, libzip neither copies nor frees the content; it reads it in
    // zip_close(), so `members` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // A successful zip_file_add() takes over the source, so it is freed here only when the add
      // failed.
      if (source) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + member + " to " + path);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // An empty archive is not written at all; the engine then finds no file.
  if (zip_close(archive) != 0) {
    // A failed zip_close() leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

// Returns the members that could be read in full. Directories, entries that do not open and short
// reads are left out without an error, and of two members with the same name the first is kept.
std::map<std::string, std::string> read_archive(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("cannot open " + path);
  const std::string password = archive_password();
  zip_set_default_password(archive, password.c_str());
  std::map<std::string, std::string> members;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) continue;
    std::string content(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file, content.data(), content.size());
    zip_fclose(file);
    if (got == static_cast<zip_int64_t>(content.size())) members.emplace(std::move(name), std::move(content));
  }
  // Nothing was changed, so the archive is dropped without writing.
  zip_discard(archive);
  return members;
}

// These are the two types std::stoi and its relatives throw, for text that is no number and for a
// number that does not fit.
bool is_conversion_error(const std::exception& e) {
  // The readers' own messages name the file, line and text, never the
  // conversion, so only the kind of exception tells.
  return dynamic_cast<const std::invalid_argument*>(&e) != nullptr || dynamic_cast<const std::out_of_range*>(&e) != nullptr;
}

std::string as_text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Returns exactly `parts` strings. The last one takes the rest of the text, further separators
// included; with too few separators the remaining strings are empty, so callers can index without
// checking.
std::vector<std::string> split_parts(const uint8_t* data, size_t size, size_t parts) {
  const std::string text = as_text(data, size);
  const std::string separator = kPartSeparator;
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() + 1 < parts) {
    const size_t at = text.find(separator, from);
    if (at == std::string::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  out.push_back(text.substr(from));
  out.resize(parts);
  return out;
}

}  // namespace sonaro::fuzz
