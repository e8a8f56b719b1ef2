#pragma once
// A walk over CBOR bytes, without recursion, that refuses what would make a
// recursive decoder run out of stack: arrays, maps and tags nested deeper
// than a limit, and indefinite-length strings inside one another (their
// chunks must be definite-length strings of the same kind).

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly {

// False with `error` set when the first data item of [data, data + size)
// nests deeper than max_depth (each array, map and tag is one level) or holds
// a chunk of an indefinite-length string that is not a definite-length
// string of its kind. Other faults (truncation, reserved codes, trailing
// bytes) pass: the decoder reports them.
// Complexity: one pass over the bytes; memory O(max_depth).
bool CheckCborNesting(const std::uint8_t* data, std::size_t size, std::size_t max_depth,
                      std::string& error);

}  // namespace tessaly
