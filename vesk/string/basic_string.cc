/*
 * Holds the single char16_t instantiation that the header declares extern, and the throw kept out
 * of the template.
 */
#include "vesk/string/basic_string.h"

#include <stdexcept>
#include <string>

namespace vesk {

namespace detail {
void throw_bad_capacity(int line) {
  throw std::length_error("[vesk/string:" + std::to_string(line) +
                          "]: Bad new string capacity on create()");
}
}  // namespace detail

template class BasicString<char16_t>;

}  // namespace vesk
