/*
 * Converts through std::stoi but replaces its exceptions' messages with fixed ones, since the
 * library's own texts differ between implementations.
 */
#include "sonaro/frontend/frontend_stoi.h"

#include <stdexcept>

namespace sonaro {

int frontend_stoi(const std::string& text) {
  try {
    return std::stoi(text, nullptr, 10);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

}  // namespace sonaro
