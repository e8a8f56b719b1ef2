#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "sonaro/core/json_take_apart.h"

namespace tts::io {

// Nesting deeper than this is refused when a document is parsed, so that
// taking a tree apart cannot exhaust the call stack.
constexpr int kMaxJsonDepth = 256;

using sonaro::take_apart;

// A parsed document whose tree is taken apart when it is dropped.
class JsonDocument {
 public:
  JsonDocument() = default;
  explicit JsonDocument(nlohmann::json value) noexcept : value_(std::move(value)) {}
  JsonDocument(JsonDocument&& other) noexcept : value_(std::move(other.value_)) {}
  JsonDocument& operator=(JsonDocument&& other) noexcept {
    take_apart(value_);
    value_ = std::move(other.value_);
    return *this;
  }
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  ~JsonDocument() { take_apart(value_); }

  const nlohmann::json& operator*() const { return value_; }
  const nlohmann::json* operator->() const { return &value_; }

 private:
  nlohmann::json value_;
};

// Parses `bytes` as one JSON document; nlohmann's exceptions pass through,
// and nesting beyond kMaxJsonDepth is a parse error.
JsonDocument parse_json(const std::vector<char>& bytes);

}  // namespace tts::io
