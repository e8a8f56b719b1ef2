#pragma once
// A resource location: a scheme and a path within it, e.g. the scheme
// "devadaz" for locations the platform resolves itself.

#include <string_view>

#include "platform/korvel/korvel_api.h"
#include "vesk/string/basic_string.h"

namespace core {

class KORVEL_API URL {
 public:
  URL();
  // `flag` is kept with the location as given (false for plain locations).
  URL(std::u16string_view scheme, const vesk::BasicString<char16_t>& path, bool flag);
  URL(const URL& other);
  URL& operator=(const URL& other);
  ~URL();

  std::u16string_view scheme() const { return scheme_.view(); }
  std::u16string_view path() const { return path_.view(); }
  bool flag() const { return flag_; }

 private:
  vesk::BasicString<char16_t> scheme_;
  vesk::BasicString<char16_t> path_;
  bool flag_ = false;
};

}  // namespace core
