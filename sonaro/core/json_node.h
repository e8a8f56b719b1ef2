#pragma once
// The engine's own JSON document: a tree of plain values.
//
// Scalars keep their source text (strings with their escapes as written);
// escapes are decoded only by as_string(). Objects keep their members in the
// order they were added, beside an index from key to position in which a
// repeated key names the newest member. Every accessor that answers a node
// answers a deep copy. Lookups never throw: a missing key or a node of the
// wrong kind gives a none node or "".
// Not thread-safe; json_config_t serialises access to the model's tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class json_node_t {
 public:
  static constexpr uint32_t STRING = 0;
  static constexpr uint32_t OBJECT = 1;
  static constexpr uint32_t ARRAY = 2;
  static constexpr uint32_t BOOLEAN = 3;
  static constexpr uint32_t NUMBER = 4;
  static constexpr uint32_t NULL_VALUE = 5;
  static constexpr uint32_t NONE = 6;

  // Deeper documents are refused, so that copying, writing and destroying a
  // tree never exhausts the stack.
  static constexpr int MAX_DEPTH = 1024;

  json_node_t();
  explicit json_node_t(uint32_t type);
  json_node_t(const json_node_t& other);
  json_node_t(json_node_t&& other) noexcept;
  json_node_t& operator=(const json_node_t& other);
  json_node_t& operator=(json_node_t&& other) noexcept;
  ~json_node_t();

  // The tree of a JSON text. An empty text gives a none node, and so does a
  // document the reader cannot finish: one that runs out of tokens inside an
  // object or array, has an array item that starts with no value, or nests
  // deeper than MAX_DEPTH. A tab anywhere is read as a space (logged once).
  static json_node_t parse(const std::string& text);

  uint32_t type() const { return type_; }
  // Raw scalar text: escapes as written, numbers as written, "true", "null".
  const std::string& text() const { return text_; }
  // Items of an array, members of an object, 0 otherwise.
  int size() const;
  // Item i of an array or value of member i of an object; none otherwise or
  // when i is out of range.
  json_node_t at(int i) const;
  // Key of member i of an object; "" otherwise or when i is out of range.
  std::string key_at(int i) const;
  // The member the index names for `key` (the newest of repeated keys).
  json_node_t get(const std::string& key) const;
  // Depth-first search: own members first (the first with `key`), then inside
  // each member's value in member order. Array items are not searched.
  // Linear in the subtree size.
  json_node_t find(const std::string& key) const;
  // find() applied for each key in turn; this node for an empty list.
  // Only the node reached is copied.
  json_node_t find_path(const std::vector<std::string>& path) const;
  // `text` with JSON escapes decoded; \uXXXX becomes UTF-8, a surrogate pair
  // one 4-byte character, a lone surrogate U+FFFD.
  std::string as_string() const;
  // JSON text at indentation level 1, `prefix` before every member line and
  // before the closing brace of every object.
  std::string to_text(const std::string& prefix) const;

  // Appends a member; a repeated key adds a second member.
  void add_member(const std::string& key, const json_node_t& value);
  // Puts `value` at `path` (non-empty), merging: what is missing is added,
  // an existing scalar is never overwritten.
  void set(const std::vector<std::string>& path, const json_node_t& value);
  void set_text(const std::string& text) { text_ = text; }
  void set_type(uint32_t type) { type_ = type; }
  // Follows `path` through first direct members with each key; false when a
  // key is missing (nothing changed).
  bool set_text_at(const std::vector<std::string>& path, const std::string& text);
  // Replaces the text of the first member with `key` met depth first.
  bool set_text_by_key(const std::string& key, const std::string& text);
  // Follows `path` with find() for each key, as a configuration lookup does,
  // and replaces the text of the node reached; false when it is a none node.
  bool set_text_found(const std::vector<std::string>& path, const std::string& text);
  // Removes the member at `path` (non-empty); false when there is none.
  bool remove(const std::vector<std::string>& path);
  // Empties members, index and items recursively; text and type stay.
  void clear();

 private:
  struct member_t;
  struct object_t;
  class builder_t;

  // Members and their index, held apart so that a scalar or an array pays
  // nothing for them.
  object_t& object();
  const std::vector<member_t>& members() const;
  // Position of the member the index names for `key`, -1 when none.
  int position_of(const std::string& key) const;
  // The index of every key, naming the newest of repeated keys.
  void index_members();

  const json_node_t* find_ptr(const std::string& key) const;
  json_node_t* find_ptr(const std::string& key);
  json_node_t* first_member(const std::string& key);
  void merge(const json_node_t& value);
  void write(std::string& out, int level, const std::string& prefix) const;

  std::string text_;
  uint32_t type_ = NONE;
  std::vector<json_node_t> items_;
  std::unique_ptr<object_t> object_;
};

struct json_node_t::member_t {
  std::string key;
  json_node_t value;
};

// The members in order, and their positions sorted by key, one a key (the
// newest of repeated keys).
struct json_node_t::object_t {
  std::vector<member_t> members;
  std::vector<uint32_t> index;
};

// Decodes JSON escapes in `text` (see json_node_t::as_string).
std::string json_unescape(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
