/*
 * Opens a model archive independently of the engine to explain a failed load. The checks run from
 * the outside in: the path, the zip structure, then the configuration member, and the first
 * problem found is returned as a sentence, with an empty string meaning none. The pipeline
 * functions take the same route and then parse the configuration text it yields. When that route
 * fails they stay silent, so a missing pipeline is reported only against a list that was really
 * read.
 */
#include "platform/host/model_diagnosis.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/json_text.h"
#include "sonaro/core/archive_password.h"
#include "sonaro/core/member_limits.h"

namespace platform_host {

namespace {

constexpr const char* kConfig = "config.json";

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the zip_error_t, so it is copied before zip_error_fini frees it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// zip_discard closes the archive without writing anything back.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string file_problem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "the model archive " + path + " does not exist";
  // Tested before the open below, because on Linux opening a directory for reading can succeed.
  if (fs::is_directory(status)) return "the model " + path + " is a directory, not a model archive (a .zarc file)";
  if (!std::ifstream(path, std::ios::binary)) {
    return "the model archive " + path + " cannot be read: " + std::strerror(errno);
  }
  return {};
}

// The configuration member read through into `text`, so a wrong password or
// damaged data shows; the problem, or empty.
std::string read_config(zip_t* archive, const std::string& path, std::string& text) {
  if (zip_name_locate(archive, kConfig, 0) < 0) return "the model archive " + path + " holds no " + kConfig;
  // Declared here while the caller owns the archive, so the member is closed before the archive is
  // discarded.
  std::unique_ptr<zip_file_t, MemberCloser> member(
      zip_fopen_encrypted(archive, kConfig, 0, sonaro::default_archive_password));
  if (!member) {
    if (zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_WRONGPASSWD) {
      return "the model archive " + path + " cannot be read with the engine's password (it was packed under another one)";
    }
    return "the model archive " + path + ": " + kConfig + " cannot be opened: " + zip_strerror(archive);
  }
  std::vector<char> chunk(1 << 16);
  zip_int64_t n = 0;
  // zip_fread gives a positive count for data, 0 at the end and a negative value on failure; n
  // outlives the loop so that the last two can be told apart. The size is tested after each
  // append, so `text` passes the limit by at most one chunk of 65536 bytes.
  while ((n = zip_fread(member.get(), chunk.data(), chunk.size())) > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(n));
    // No further than the engine reads one.
    if (static_cast<int64_t>(text.size()) > sonaro::kConfigMemberBytes) {
      return "the model archive " + path + ": " + kConfig + " is larger than the " +
             std::to_string(sonaro::kConfigMemberBytes) + " bytes a configuration may have";
    }
  }
  if (n < 0) {
    return "the model archive " + path + ": " + kConfig + " cannot be read: " + zip_file_strerror(member.get());
  }
  return {};
}

// The problem with the archive at `path`, or empty with its configuration
// in `text`.
std::string archive_config(const std::string& path, std::string& text) {
  if (std::string problem = file_problem(path); !problem.empty()) return problem;
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    return "the model archive " + path + " is not a zip archive, or is cut short (" + zip_error_text(code) + ")";
  }
  return read_config(archive.get(), path, text);
}

}  // namespace

std::string diagnose_model_archive(const std::string& path) {
  std::string text;
  return archive_config(path, text);
}

std::vector<ModelPipeline> model_pipelines(const std::string& path) {
  std::string text;
  if (!archive_config(path, text).empty() || holds_nul(text)) return {};
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // leads to the empty list below. ordered_json keeps the members in the order of the file.
  const nlohmann::ordered_json config =
      nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  std::vector<ModelPipeline> pipelines;
  if (!config.is_object()) return pipelines;
  // A pipeline is a top-level member with a "mode", the member that says
  // how the recogniser runs it.
  for (const auto& [name, value] : config.items()) {
    if (!value.is_object() || !value.contains("mode")) continue;
    const nlohmann::ordered_json& mode = value.at("mode");
    // A mode that is not a string is shown as its JSON text, so 3 becomes "3".
    pipelines.push_back({name, mode.is_string() ? mode.get<std::string>() : mode.dump()});
  }
  return pipelines;
}

std::string diagnose_pipeline_name(const std::string& path, const std::string& name) {
  const std::vector<ModelPipeline> pipelines = model_pipelines(path);
  // Built up while searching and dropped on a match; two pipelines a and b would read "a" (FILE),
  // "b" (STREAMER).
  std::string listed;
  for (const ModelPipeline& p : pipelines) {
    if (p.name == name) return {};
    listed += (listed.empty() ? "\"" : ", \"") + p.name + "\" (" + p.mode + ")";
  }
  // An empty list may mean an unreadable archive, so nothing is claimed about the name.
  if (pipelines.empty()) return {};
  return "the model archive " + path + " has no pipeline \"" + name + "\"; its pipelines are " + listed +
         " (\"pipeline_name\" in --params)";
}

}  // namespace platform_host
