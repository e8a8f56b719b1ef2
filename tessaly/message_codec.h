#pragma once
// Message bodies: one CBOR data item holding a JSON value, read through our
// own builder (first of duplicate keys wins, arrays, maps and tags nested at
// most 1024 deep, declared lengths checked against the input). Bodies come
// from outside the process, so decoding must stay safe on any bytes: the
// decoder works on a plain byte buffer and reports failures as text, never by
// throwing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessaly {

constexpr std::size_t kMaxMessageDepth = 1024;

// Decodes exactly one CBOR item filling all of [data, data + size).
// On failure `error` holds the decoder's text and `message` is null.
bool DecodeCborMessage(const std::uint8_t* data, std::size_t size, nlohmann::json& message,
                       std::string& error);

// Parses JSON text (a reassembled chunked message) under the same rules.
bool ParseJsonMessage(std::string_view text, nlohmann::json& message, std::string& error);

// Encodes a message; refuses nesting deeper than kMaxMessageDepth.
bool EncodeCborMessage(const nlohmann::json& message, std::vector<std::uint8_t>& body,
                       std::string& error);
// The same after the bytes `out` holds already (on failure `out` keeps them
// and may hold part of the encoding after them).
bool AppendCborMessage(const nlohmann::json& message, std::vector<std::uint8_t>& out,
                       std::string& error);

// Compact JSON text for the logs: byte strings as unpadded base64url, text
// that is not valid UTF-8 with replacement characters.
std::string CompactJson(const nlohmann::json& message);

}  // namespace tessaly
