#pragma once
// The engine's configuration interface: settings addressed by "/"-separated
// paths, read as text through get_value and converted by the typed getters.
//
// Paths are split at "/" into their non-empty pieces; the empty path names
// the root. Each key is searched depth first below the node the previous key
// reached, so a key need not be a direct child ("args/beam" finds "beam" in
// the first "args" object anywhere under the root).
//
// The getters make one get_value call each and answer the caller's default
// when the path is absent; a present but malformed value throws, naming the
// path (or the request argument's key) and the text: std::invalid_argument /
// std::out_of_range for an integer that is not one whole int (checked_int),
// sonaro::runtime_exception for a float that does not parse or is not finite,
// sonaro::incorrect_use_exception for a version. They are as thread-safe as
// get_value.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sonaro/core/model_version.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Called with the key of every read that a request argument may override.
using request_key_observer_t = void (*)(const std::string& key);
// Called with the path of every number read without a declared range
// (numeric_setting.h): the plain numeric getters below.
using undeclared_number_observer_t = void (*)(const std::string& path);

class config_base_t {
 public:
  // For tests that check which request keys the processors read; null (the
  // default) observes nothing.
  static std::atomic<request_key_observer_t> request_key_observer;
  // For the tests that check that processors read their numbers through
  // their declarations only; null (the default) observes nothing.
  static std::atomic<undeclared_number_observer_t> undeclared_number_observer;
  // Shows `path` to that observer: for readers of a number with a range of
  // their own rather than their processor's table.
  static void observe_undeclared(const std::string& path);

  virtual ~config_base_t() = default;

  // Stores "-key value" pairs of a tool's command line as the "args" object.
  virtual bool parse_args(int argc, const char* const* argv) = 0;
  // Reads `config_name` from the archive at `model_path`; false when it is
  // missing, empty or does not parse.
  virtual bool load(const std::string& model_path, const std::string& config_name) = 0;
  // Text of one archive member with its line feeds removed; "" when it
  // cannot be opened.
  virtual std::string read_file(const std::string& archive_path, const std::string& member) = 0;
  // Lists the settings of `section` (and "args", "asr") in the log.
  virtual void print_help(const std::string& section) const = 0;
  virtual std::string to_text(const std::string& prefix) const = 0;
  // Changes the scalar at `path`, or adds it as a string when `create`;
  // reports a missing path when `report_missing` and not `create`.
  virtual void set_param(const std::string& path, const std::string& value, bool report_missing, bool create) = 0;
  // Parses `json` and merges it in at `path` ("a/b"), or adds it to the root
  // under the key `path` when the path has no "/".
  virtual void set_node(const std::string& path, const std::string& json) = 0;
  virtual bool remove(const std::string& path) = 0;
  virtual bool has(const std::string& path) const;
  virtual void clear();
  // An independent deep copy.
  virtual std::shared_ptr<config_base_t> clone() const = 0;
  // The value text at `path`: a string decoded, anything else as JSON text.
  // False (and `value` untouched) when nothing is there.
  virtual bool get_value(const std::string& path, std::string& value) const = 0;

  std::string get_string(const std::string& path, const std::string& fallback) const;
  int get_int(const std::string& path, int fallback) const;
  float get_float(const std::string& path, float fallback) const;
  std::pair<float, float> get_float_pair(const std::string& path, const std::pair<float, float>& fallback) const;
  std::vector<float> get_float_list(const std::string& path, const std::vector<float>& fallback) const;
  bool get_bool(const std::string& path, bool fallback) const;
  // FILE 0, VAD 1, STREAM 2, STREAMER 3, SW_STREAMER 4, other text -1.
  int get_task_mode(const std::string& path, int fallback) const;
  model_version_t get_version(const std::string& path, const model_version_t& fallback) const;

  // A request argument named by the path's last key wins over the
  // configuration, which wins over the default.
  std::string get_arg_string(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                             const std::string& fallback) const;
  bool get_arg_bool(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                    bool fallback) const;
  int get_arg_int(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                  int fallback) const;
  float get_arg_float(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                      float fallback) const;

  // The argument's or else the configuration's text; false when neither has
  // it. `name` is what a refusal names: the argument's key, or the path.
  bool find_arg_or_value(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                         std::string& text, std::string& name) const;

 private:
  static std::string request_key(const std::string& path);
  // find_arg_or_value, with the request key seen by the observer.
  bool arg_or_value(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                    std::string& text, std::string& name) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
