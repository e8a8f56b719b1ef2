/*
 * Reads numeric settings by path, checking each against the range its processor declared in a
 * table. A reader first finds the declaration by the path's last key and confirms its kind and
 * range fit the result type, then looks up the text, and finally converts and checks it. Absent
 * values give the caller's fallback, which is returned unchecked. The arg readers also consult the
 * request's arguments and report the key to an observer, while the others pass no arguments.
 */
#include "sonaro/core/setting_reader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The argument's or the configuration's value, checked; `fallback` when
// neither has one. The declaration's range holds in T.
template <class T>
T read_as(const config_base_t& config, const numeric_setting_t& setting, const std::string& path,
          const setting_args_t& args, T fallback) {
  std::string text;
  std::string name;
  if (!config.find_arg_or_value(path, args, text, name)) return fallback;
  // The cast cannot overflow T, because declaration_of has already rejected a declaration whose
  // range is wider than T.
  return static_cast<T>(checked_setting(setting, name, text));
}

// The path's declaration, which must be of `kind` with a range the reader's
// type holds.
const numeric_setting_t& declaration_of(numeric_settings_t table, const std::string& path, setting_kind_t kind,
                                        double limit, const char* type) {
  const numeric_setting_t& setting = declared_setting(table, setting_key_of(path));
  // The lower bound allows one more than the upper because int is asymmetric: a limit of
  // 2147483647 admits a low of -2147483648. For float the extra 1 vanishes in double rounding,
  // leaving a symmetric range. A mismatch is a programming error, so it throws even when the
  // setting has no value.
  if (setting.kind != kind || setting.low < -limit - 1.0 || setting.high > limit)
    throw incorrect_use_exception("numeric setting \"" + std::string(setting.key) + "\" is not declared as " + type);
  return setting;
}

const numeric_setting_t& int_declaration(numeric_settings_t table, const std::string& path) {
  return declaration_of(table, path, setting_kind_t::integer, std::numeric_limits<int>::max(), "an int");
}

const numeric_setting_t& float_declaration(numeric_settings_t table, const std::string& path) {
  return declaration_of(table, path, setting_kind_t::real, std::numeric_limits<float>::max(), "a float");
}

// A pair's element as written, without the blanks around it.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Text of nothing but blanks comes back unchanged; otherwise " 0.5 " has first 1 and last 3,
  // giving the three characters "0.5".
  if (first == std::string::npos) return text;
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The pair at `path`: unless its text holds exactly two ","-separated
// pieces, brackets dropped, the fallback; else each piece through `element`
// (name, piece, its index), the first before the second.
template <class T, class Element>
std::pair<T, T> read_pair(const config_base_t& config, const std::string& path, const std::pair<T, T>& fallback,
                          const Element& element) {
  std::string text;
  std::string name;
  if (!config.find_arg_or_value(path, {}, text, name)) return fallback;
  const std::vector<std::string> pieces = bracketless_pieces(text);
  // A wrong number of pieces is not refused: "1,2,3" quietly gives the fallback, just as a missing
  // value does.
  if (pieces.size() != 2) return fallback;
  // Kept as a separate statement to make the order plain: an element function may carry state from
  // the first piece to the second.
  const T first = element(name, pieces[0], 0);
  return {first, element(name, pieces[1], 1)};
}

void observe(const std::string& path) {
  // The observer is loaded once into a local, so the pointer tested is the one called even if
  // another thread changes it meanwhile.
  if (const auto observer = config_base_t::request_key_observer.load()) observer(setting_key_of(path));
}

}  // namespace

// The part after the last slash: "a/b/beam" gives "beam", a path without a slash is its own key,
// and one ending in a slash gives an empty key.
std::string setting_key_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int read_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path, int fallback) {
  return read_as(config, int_declaration(table, path), path, {}, fallback);
}

float read_float_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                         float fallback) {
  return read_as(config, float_declaration(table, path), path, {}, fallback);
}

std::pair<float, float> read_float_pair_setting(const config_base_t& config, numeric_settings_t table,
                                                const std::string& path, const std::pair<float, float>& fallback) {
  const numeric_setting_t& setting =
      declaration_of(table, path, setting_kind_t::real_pair, std::numeric_limits<float>::max(), "a float pair");
  return read_pair(config, path, fallback, [&](const std::string& name, const std::string& piece, int) {
    // Conversion takes the piece as split; the trimmed text goes to the check along with the
    // value.
    const float value = string_to_float(piece);
    check_setting_value(setting, name, trimmed(piece), value);
    return value;
  });
}

// Reads a pair that can be switched off by its first element. With off = -1, "-1,7" gives {-1, -1}
// whatever range is declared, while "0.2,7" has both elements checked. A missing or malformed pair
// also counts as off.
std::pair<float, float> read_float_pair_setting_off_at(const config_base_t& config, numeric_settings_t table,
                                                       const std::string& path, float off) {
  const numeric_setting_t& setting =
      declaration_of(table, path, setting_kind_t::real_pair, std::numeric_limits<float>::max(), "a float pair");
  bool is_off = false;
  const std::pair<float, float> pair =
      read_pair(config, path, std::pair{off, off}, [&](const std::string& name, const std::string& piece, int index) {
        const float value = string_to_float(piece);
        // Set on the first element and still standing for the second, so an off pair skips both
        // range checks; its second piece is still converted. An off value in second place alone
        // has no such effect and is checked like any other number.
        if (index == 0 && value == off) is_off = true;
        if (!is_off) check_setting_value(setting, name, trimmed(piece), value);
        return value;
      });
  // The second element is replaced too, so callers see one uniform off pair.
  return is_off ? std::pair{off, off} : pair;
}

std::pair<int, int> read_int_pair_setting(const config_base_t& config, numeric_settings_t table,
                                          const std::string& path, const std::pair<int, int>& fallback) {
  const numeric_setting_t& setting =
      declaration_of(table, path, setting_kind_t::integer_pair, std::numeric_limits<int>::max(), "an int pair");
  return read_pair(config, path, fallback, [&](const std::string& name, const std::string& piece, int) {
    // The cast is sound because the declaration's range was confirmed to fit an int.
    return static_cast<int>(checked_stoi_setting(setting, name, trimmed(piece)));
  });
}

// Differs from read_int_setting in its conversion: the text goes through checked_stoi_setting, as
// the elements of an int pair do, instead of checked_setting.
int read_stoi_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                          int fallback) {
  const numeric_setting_t& setting = int_declaration(table, path);
  std::string text;
  std::string name;
  if (!config.find_arg_or_value(path, {}, text, name)) return fallback;
  return static_cast<int>(checked_stoi_setting(setting, name, text));
}

int read_arg_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                         const setting_args_t& args, int fallback) {
  // Resolved before observing, so a setting declared with the wrong kind throws without being
  // reported. Observation precedes the lookup, so a key is reported even when no value exists and
  // the fallback is used.
  const numeric_setting_t& setting = int_declaration(table, path);
  observe(path);
  return read_as(config, setting, path, args, fallback);
}

float read_arg_float_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                             const setting_args_t& args, float fallback) {
  const numeric_setting_t& setting = float_declaration(table, path);
  observe(path);
  return read_as(config, setting, path, args, fallback);
}

// Checks a setting against limits tighter than its declaration, for instance ones that depend on
// other values. It returns nothing; the caller reads the value separately.
void check_arg_setting_within(const config_base_t& config, numeric_settings_t table, const std::string& path,
                              const setting_args_t& args, double low, double high, const std::string& why) {
  // A copy, so the shared table keeps its declared range. The bounds can only tighten: a declared
  // 0 to 10 with limits 2 and 20 becomes 2 to 10.
  numeric_setting_t narrowed = declared_setting(table, setting_key_of(path));
  narrowed.low = std::max(narrowed.low, low);
  narrowed.high = std::min(narrowed.high, high);
  std::string text;
  std::string name;
  // With no value given there is nothing to check, so a caller's fallback is not held to the
  // narrowed range.
  if (!config.find_arg_or_value(path, args, text, name)) return;
  try {
    // Called for its exception alone. A runtime_exception is thrown again with the reason appended
    // after "; "; other exception types pass through unchanged.
    checked_setting(narrowed, name, text);
  } catch (const runtime_exception& e) {
    throw runtime_exception(std::string(e.what()) + "; " + why);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
