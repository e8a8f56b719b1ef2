/*
 * Reads bytes from a JSON byte string or text and writes them back as a byte string.
 */
#include "tessaly/bin_value.h"

#include <nlohmann/json.hpp>

#include "tessaly/lib_exception.h"

namespace tessaly {

BinValue BinValue::fromJson(const nlohmann::json& value) {
  const auto it = value.find("binary");
  // On a non-object, find also returns end(), so arrays, numbers and null are refused here.
  if (it == value.end()) throw conversion_error();
  if (it->is_binary()) return BinValue(it->get_binary());
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    return BinValue(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  throw conversion_error();
}

nlohmann::json BinValue::toJson() const {
  return {{"binary", nlohmann::json::binary(bytes)}};
}

}  // namespace tessaly
