#pragma once
// A JSON value frees a non-empty array or object through a heap-allocated work
// stack, so dropping a tree whole can throw std::bad_alloc from a destructor,
// which ends the process. take_apart empties a tree leaf first instead: a leaf
// or an empty container is freed without allocating. Its recursion is as deep
// as the tree, so it is for trees whose nesting is bounded (parsed with a
// depth limit, or built by the program).

#include <iterator>

#include <nlohmann/json.hpp>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline void take_apart(nlohmann::json& value) noexcept {
  if (value.is_array()) {
    auto& items = value.get_ref<nlohmann::json::array_t&>();
    while (!items.empty()) {
      take_apart(items.back());
      items.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    while (!members.empty()) {
      auto last = std::prev(members.end());
      take_apart(last->second);
      members.erase(last);
    }
  }
}

// Holds a tree and takes it apart when it goes.
class json_taken_apart_t {
 public:
  explicit json_taken_apart_t(nlohmann::json& value) noexcept : value_(value) {}
  json_taken_apart_t(const json_taken_apart_t&) = delete;
  json_taken_apart_t& operator=(const json_taken_apart_t&) = delete;
  ~json_taken_apart_t() { take_apart(value_); }

 private:
  nlohmann::json& value_;
};

SONARO_PROFILE_END
}  // namespace sonaro
