#pragma once
// The "type" that selects what a message asks for, read the same way on the
// control pipe and on the data pipes.

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tessaly {

// "type" as a signed 32-bit number: an integer, or a floating-point number
// truncated towards zero. nullopt when the message is no object, has no
// numeric "type", or the number (truncated) lies outside 32 signed bits.
std::optional<std::int32_t> MessageType(const nlohmann::json& message);

}  // namespace tessaly
