#pragma once
// Base64url without padding (RFC 4648 section 5), as byte strings are shown
// in JSON text.

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

std::string Base64UrlEncode(const std::vector<std::uint8_t>& bytes);

}  // namespace tessaly
