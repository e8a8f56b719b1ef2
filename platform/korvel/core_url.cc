/*
 * Defines the constructors, copy operations and destructor of URL; copying is memberwise and a
 * default URL has flag false.
 */
#include "platform/korvel/core_url.h"

namespace core {

URL::URL() = default;

URL::URL(std::u16string_view scheme, const vesk::BasicString<char16_t>& path, bool flag)
    : scheme_(scheme), path_(path), flag_(flag) {}

URL::URL(const URL& other) = default;
URL& URL::operator=(const URL& other) = default;
URL::~URL() = default;

}  // namespace core
