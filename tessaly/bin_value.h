#pragma once
// Binary data as {"binary": byte string}.

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessaly/j_value.h"

namespace tessaly {

class BinValue : public JValue {
 public:
  BinValue() = default;
  explicit BinValue(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  // A byte string under "binary" gives its bytes, a text the bytes of its
  // UTF-8 form. Throws conversion_error for anything else.
  static BinValue fromJson(const nlohmann::json& value);
  nlohmann::json toJson() const override;

  std::vector<std::uint8_t> bytes;
};

}  // namespace tessaly
