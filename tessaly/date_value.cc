#include "tessaly/date_value.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "tessaly/lib_exception.h"

namespace tessaly {

namespace {

std::int32_t member(const nlohmann::json& date, const char* key) {
  const auto it = date.find(key);
  // A date without one of its fields is no date: it would silently become 0.
  // Refused on purpose, though reading a missing field as 0 is the looser
  // rule: a midnight the sender never wrote is a wrong value.
  if (it == date.end() || !it->is_number_integer()) throw conversion_error();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw conversion_error();
    return static_cast<std::int32_t>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw conversion_error();
  return static_cast<std::int32_t>(v);
}

}  // namespace

DateValue DateValue::fromJson(const nlohmann::json& value) {
  const auto it = value.find("date");
  if (it == value.end() || !it->is_object()) throw conversion_error();
  return DateValue(member(*it, "year"), member(*it, "month"), member(*it, "day"),
                   member(*it, "hour"), member(*it, "minute"), member(*it, "second"));
}

bool DateValue::fieldsInRange() const {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

nlohmann::json DateValue::toJson() const {
  return {{"date",
           {{"year", year}, {"month", month}, {"day", day}, {"hour", hour}, {"minute", minute},
            {"second", second}}}};
}

}  // namespace tessaly
