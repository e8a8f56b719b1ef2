/*
 * Turns the text that get_value() finds at a path into typed settings, answering the caller's
 * fallback when nothing is found. The get_arg_ getters first look among a request's arguments for
 * the last key of the path, and only then in the configuration. Two process-wide observers, null
 * until set, are told what is being looked up: one gets the paths of the int, float and float pair
 * getters, the other the keys of the get_arg_ getters.
 */
#include "sonaro/core/config_base.h"

#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::atomic<request_key_observer_t> config_base_t::request_key_observer{nullptr};
std::atomic<undeclared_number_observer_t> config_base_t::undeclared_number_observer{nullptr};

void config_base_t::observe_undeclared(const std::string& path) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it in
  // between.
  if (const auto observer = undeclared_number_observer.load()) observer(path);
}

bool config_base_t::has(const std::string& path) const {
  // get_value() needs somewhere to put the text; only its answer matters here.
  std::string scratch;
  return get_value(path, scratch);
}

void config_base_t::clear() {}

std::string config_base_t::get_string(const std::string& path, const std::string& fallback) const {
  std::string text;
  return get_value(path, text) ? text : fallback;
}

int config_base_t::get_int(const std::string& path, int fallback) const {
  // Told before the lookup, so the observer hears of the path even when it has no value and the
  // fallback is used.
  observe_undeclared(path);
  std::string text;
  return get_value(path, text) ? checked_int(path, text) : fallback;
}

float config_base_t::get_float(const std::string& path, float fallback) const {
  observe_undeclared(path);
  std::string text;
  return get_value(path, text) ? checked_finite(path, text, string_to_float(text)) : fallback;
}

std::pair<float, float> config_base_t::get_float_pair(const std::string& path,
                                                      const std::pair<float, float>& fallback) const {
  observe_undeclared(path);
  std::string text;
  if (!get_value(path, text)) return fallback;
  const std::vector<std::string> pieces = bracketless_pieces(text);
  // Any count but two gives the fallback: pieces 133.33 and 6855.5 make a pair, while a third
  // piece would discard them all.
  if (pieces.size() != 2) return fallback;
  const std::pair<float, float> pair{string_to_float(pieces[0]), string_to_float(pieces[1])};
  // The results are dropped on purpose: these calls serve only as checks, and name the path and
  // the whole text rather than one piece.
  checked_finite(path, text, pair.first);
  checked_finite(path, text, pair.second);
  return pair;
}

// Unlike the pair getter, this one does not tell the observer and takes any number of values.
std::vector<float> config_base_t::get_float_list(const std::string& path, const std::vector<float>& fallback) const {
  std::string text;
  if (!get_value(path, text)) return fallback;
  std::vector<float> values = text_to_float_list(text);
  for (float v : values) checked_finite(path, text, v);
  return values;
}

bool config_base_t::get_bool(const std::string& path, bool fallback) const {
  std::string text;
  return get_value(path, text) ? text_to_bool(text) : fallback;
}

int config_base_t::get_task_mode(const std::string& path, int fallback) const {
  std::string text;
  return get_value(path, text) ? text_to_task_mode(text) : fallback;
}

model_version_t config_base_t::get_version(const std::string& path, const model_version_t& fallback) const {
  std::string text;
  return get_value(path, text) ? parse_model_version(text) : fallback;
}

bool config_base_t::arg_or_value(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                                 std::string& text, std::string& name) const {
  // The observer gets the bare key, whether or not the request carries it; find_arg_or_value()
  // does the same lookup without telling anyone.
  if (const auto observer = request_key_observer.load()) observer(request_key(path));
  return find_arg_or_value(path, args, text, name);
}

std::string config_base_t::request_key(const std::string& path) {
  const std::vector<std::string> keys = split_string(path, "/");
  // "dec/beam" gives "beam". With no pieces, back() would be undefined, so the path itself serves
  // as the key.
  return keys.empty() ? path : keys.back();
}

bool config_base_t::find_arg_or_value(const std::string& path,
                                      const std::unordered_map<std::string, std::string>& args, std::string& text,
                                      std::string& name) const {
  const std::string key = request_key(path);
  const auto it = args.find(key);
  // An argument wins over the configuration. As only the last key counts, an argument "beam"
  // answers for "dec/beam" and "am/beam" alike.
  if (it != args.end()) {
    text = it->second;
    name = key;
    return true;
  }
  // `name` records where the text came from, the key for an argument or the full path for a
  // configured value, so that the checks can refer to the right one.
  name = path;
  return get_value(path, text);
}

std::string config_base_t::get_arg_string(const std::string& path,
                                          const std::unordered_map<std::string, std::string>& args,
                                          const std::string& fallback) const {
  std::string text;
  std::string name;
  return arg_or_value(path, args, text, name) ? text : fallback;
}

bool config_base_t::get_arg_bool(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                                 bool fallback) const {
  std::string text;
  std::string name;
  return arg_or_value(path, args, text, name) ? text_to_bool(text) : fallback;
}

int config_base_t::get_arg_int(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                               int fallback) const {
  observe_undeclared(path);
  std::string text;
  std::string name;
  // Passes `name`, not `path`, so a bad argument is checked under its own key.
  return arg_or_value(path, args, text, name) ? checked_int(name, text) : fallback;
}

float config_base_t::get_arg_float(const std::string& path, const std::unordered_map<std::string, std::string>& args,
                                   float fallback) const {
  observe_undeclared(path);
  std::string text;
  std::string name;
  return arg_or_value(path, args, text, name) ? checked_float(name, text) : fallback;
}

SONARO_PROFILE_END
}  // namespace sonaro
