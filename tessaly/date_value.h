#pragma once
// A date as {"date": {"year", "month", "day", "hour", "minute", "second"}}.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/j_value.h"

namespace tessaly {

class DateValue : public JValue {
 public:
  DateValue() = default;
  DateValue(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
            std::int32_t minute, std::int32_t second)
      : year(year), month(month), day(day), hour(hour), minute(minute), second(second) {}
  // Reads the object under "date"; every member must be an integer that fits
  // 32 bits. Throws conversion_error otherwise.
  static DateValue fromJson(const nlohmann::json& value);
  nlohmann::json toJson() const override;
  // Month 1-12, day 1-31, hour 0-23, minute and second 0-59.
  bool fieldsInRange() const;

  std::int32_t year = 0;   // full year
  std::int32_t month = 0;  // 1 to 12
  std::int32_t day = 0, hour = 0, minute = 0, second = 0;
};

}  // namespace tessaly
