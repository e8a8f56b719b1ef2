#pragma once
// A JSON value of a special shape (date, binary data).

#include <nlohmann/json_fwd.hpp>

namespace tessaly {

class JValue {
 public:
  virtual nlohmann::json toJson() const = 0;
  virtual ~JValue() = default;
};

}  // namespace tessaly
