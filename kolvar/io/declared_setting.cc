/*
 * Looks up the declared range of a configuration key and refuses numbers outside it, quoting the
 * value as the configuration wrote it.
 */
#include "kolvar/io/declared_setting.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "kolvar/io/tts_exception.h"

namespace tts::io {

namespace {

// Integer bounds go through int64_t because to_string on a double would print 65536 as
// 65536.000000.
std::string bound_text(const DeclaredSetting& setting, double bound) {
  if (setting.kind == DeclaredSetting::Kind::Integer) return std::to_string(static_cast<int64_t>(bound));
  return nlohmann::json(bound).dump();
}

}  // namespace

// The result refers into the caller's table, which must outlive it.
const DeclaredSetting& declared(SettingTable table, std::string_view key) {
  for (const DeclaredSetting& setting : table) {
    if (key == setting.key) return setting;
  }
  throw std::logic_error("setting \"" + std::string(key) + "\" is read without a declared range");
}

void check_declared(const DeclaredSetting& setting, const nlohmann::json& value, double number,
                    const std::string& what) {
  const bool integer = setting.kind == DeclaredSetting::Kind::Integer;
  // Written as a test for acceptance, so NaN fails the comparisons and is refused. For an integer
  // setting 2.0 passes and 2.5 does not.
  if (number >= setting.min && number <= setting.max && (!integer || std::trunc(number) == number)) return;
  const std::string name = what.empty() ? "\"" + std::string(setting.key) + "\"" : what;
  throw TTSException("Invalid " + name + " " + value.dump() + ": must be " +
                     (integer ? "an integer" : "a number") + " from " + bound_text(setting, setting.min) + " to " +
                     bound_text(setting, setting.max) + ".");
}

}  // namespace tts::io
