/*
 * Parses JSON text into a tree of nodes and searches, changes and writes that tree. Scalars keep
 * their text as it stood in the source, still escaped; as_string decodes it and write puts it back
 * as it is. An object keeps its members in order of arrival, repeated keys included, beside an
 * index of positions sorted by key. Lookups through the index answer the newest member of a key,
 * while the searches that walk the members answer the first, so the choice of lookup matters where
 * keys repeat.
 */
#include "sonaro/core/json_node.h"

#include <algorithm>
#include <utility>

#include "sonaro/core/json_tokenizer.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Recursive descent over the token stream, twice: the first pass only
// counts the children of each container, in the order they open, so that
// the second gives each its exact room, and the tree holds no spare
// capacity and is never copied while it grows. A document the builder
// cannot finish (tokens run out, an array item that is no value, too deep)
// sets `failed` and parse() answers a none node.
class json_node_t::builder_t {
 public:
  // Each pass reads the text through a token stream of its own; `counts` is filled by the first
  // pass and read by the second.
  builder_t(const std::string& text, std::vector<uint32_t>& counts, bool counting)
      : tokens_(text), counts_(counts), counting_(counting) {}

  json_node_t build() { return value(0); }
  bool failed() const { return failed_; }

 private:
  bool at_end() const { return tokens_.at_end(); }
  bool at(int32_t type) const { return !at_end() && tokens_.token().type == type; }
  // taken_ grows only when a token is really passed, which lets array() tell whether an item
  // consumed anything.
  void skip() {
    if (at_end()) return;
    tokens_.next();
    ++taken_;
  }

  json_node_t fail() {
    failed_ = true;
    return json_node_t();
  }

  json_node_t scalar(uint32_t type) {
    json_node_t node(type);
    // The text has to be taken before skip(), after which the current token is the next one. The
    // counting pass copies none.
    if (!counting_) node.text_ = type == NULL_VALUE ? "null" : tokens_.token().text;
    skip();
    return node;
  }

  json_node_t value(int depth) {
    if (at_end()) return fail();
    switch (tokens_.token().type) {
      case JSON_TOKEN_STRING: return scalar(STRING);
      case JSON_TOKEN_NUMBER: return scalar(NUMBER);
      case JSON_TOKEN_BOOLEAN: return scalar(BOOLEAN);
      case JSON_TOKEN_NULL: return scalar(NULL_VALUE);
      // Only containers add depth: one at the root has depth 1, and a scalar inside the deepest
      // permitted container still parses.
      case JSON_TOKEN_OPEN_BRACE: return object(depth + 1);
      case JSON_TOKEN_OPEN_BRACKET: return array(depth + 1);
      default: return json_node_t();  // no value here; the position stays
    }
  }

  // The container's entry in the counts; in the second pass, its room.
  size_t open_container() {
    if (counting_) {
      counts_.push_back(0);
      return counts_.size() - 1;
    }
    // Both passes open containers in the same order, so a running number finds the right count.
    // {"a":[1,2],"b":{}} gives the counts 2, 2, 0 for the outer object, the array and the inner
    // object.
    return next_count_++;
  }

  json_node_t object(int depth) {
    if (depth > MAX_DEPTH) return fail();
    skip();
    json_node_t node(OBJECT);
    const size_t count = open_container();
    // An empty object skips this and gets no object_ at all; the other methods take a null object_
    // as no members.
    if (!counting_ && counts_[count] > 0) node.object().members.reserve(counts_[count]);
    for (;;) {
      if (at_end()) return fail();
      if (at(JSON_TOKEN_CLOSE_BRACE)) {
        skip();
        // The index holds positions in the finished list, so it is built once the last member is
        // in.
        node.index_members();
        return node;
      }
      // The key is taken whatever its token type, and the colon unchecked.
      std::string key = counting_ ? std::string() : tokens_.token().text;
      skip();
      skip();
      // A member without a value is kept as a none node: in {"a":} the brace is no value, stays
      // unread and then closes the object.
      json_node_t member = value(depth);
      if (failed_) return json_node_t();
      if (counting_) {
        ++counts_[count];
      } else {
        node.object().members.push_back({std::move(key), std::move(member)});
      }
      // Commas are optional and one may trail: {"a":1,} and {"a":1 "b":2} are both accepted.
      if (at(JSON_TOKEN_COMMA)) skip();
    }
  }

  json_node_t array(int depth) {
    if (depth > MAX_DEPTH) return fail();
    skip();
    json_node_t node(ARRAY);
    const size_t count = open_container();
    if (!counting_) node.items_.reserve(counts_[count]);
    if (at_end()) return fail();
    // Checked ahead of the loop, where a bracket in place of an item would count as an item that
    // consumed nothing.
    if (at(JSON_TOKEN_CLOSE_BRACKET)) {
      skip();
      return node;
    }
    for (;;) {
      const size_t before = taken_;
      json_node_t item = value(depth);
      if (failed_) return json_node_t();
      // An item that consumed nothing would be read again forever.
      if (taken_ == before) return fail();
      if (counting_) {
        ++counts_[count];
      } else {
        node.items_.push_back(std::move(item));
      }
      if (at(JSON_TOKEN_COMMA)) skip();
      if (at_end()) return fail();
      if (at(JSON_TOKEN_CLOSE_BRACKET)) {
        skip();
        return node;
      }
    }
  }

  json_token_stream_t tokens_;
  std::vector<uint32_t>& counts_;
  const bool counting_;
  size_t next_count_ = 0;
  size_t taken_ = 0;
  bool failed_ = false;
};

namespace {

// Splits the code point into groups of six bits behind a lead byte that tells the length. 0x44F
// takes two bytes: 0xC0 | 0x11 is 0xD1, and 0x80 | 0x0F is 0x8F.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" starting at `pos` (the backslash), or -1.
int32_t unicode_escape(const std::string& text, size_t pos) {
  // The length is tested first, so `pos` may lie at or past the end, as it can when the second
  // half of a pair is looked for.
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Both tests answer false for the -1 of unicode_escape, so its result can be passed in unchecked.
bool is_high_surrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Half of a surrogate pair on its own cannot be written as UTF-8.
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the \u escape at `pos`; answers the number of characters consumed.
size_t decode_unicode(const std::string& text, size_t pos, std::string& out) {
  const int32_t unit = unicode_escape(text, pos);
  if (unit < 0) return 2;  // "\u" is dropped, what follows is copied as it is
  if (is_high_surrogate(unit)) {
    const int32_t low = unicode_escape(text, pos + 6);
    if (is_low_surrogate(low)) {
      // Each half brings ten bits. For D83D and DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      append_utf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
    // Only the six characters of this half are consumed, so whatever follows is decoded on its
    // own.
    append_utf8(out, REPLACEMENT_CHARACTER);
    return 6;
  }
  append_utf8(out, is_low_surrogate(unit) ? REPLACEMENT_CHARACTER : static_cast<uint32_t>(unit));
  return 6;
}

// The character a one-letter escape stands for, or -1 when it stands for none.
int simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return -1;
  }
}

// Two blanks per level. The level must not be negative, or the cast would ask for a huge length;
// write() starts at 1 and goes one below at most.
void indent(std::string& out, int level) { out.append(2 * static_cast<size_t>(level), ' '); }

// Needs a path with at least one key; the callers have checked for more than one.
std::vector<std::string> tail(const std::vector<std::string>& path) { return {path.begin() + 1, path.end()}; }

}  // namespace

std::string json_unescape(const std::string& text) {
  std::string out;
  // Enough for the whole result, as no escape decodes to more bytes than it takes up in the text.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A backslash as the very last character has nothing to escape and is copied.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i++];
    } else if (text[i + 1] == 'u') {
      i += decode_unicode(text, i, out);
    } else {
      const int c = simple_escape(text[i + 1]);
      // An unknown escape is dropped together with its letter: a\qb becomes ab.
      if (c >= 0) out += static_cast<char>(c);
      i += 2;
    }
  }
  return out;
}

json_node_t json_node_t::parse(const std::string& source) {
  if (source.empty()) return json_node_t();
  const auto build = [](const std::string& text) {
    std::vector<uint32_t> counts;
    {
      // The inner block frees the first token stream before the second is made, so the two are not
      // held at once.
      builder_t counter(text, counts, true);
      counter.build();
      if (counter.failed()) return json_node_t();
    }
    builder_t builder(text, counts, false);
    json_node_t root = builder.build();
    // Moved out, not copied: a copy would hold the tree twice.
    return root;
  };
  if (source.find('\t') == std::string::npos) return build(source);
  SONARO_LOG(LOG_INFO) << "WARNING. Config contains tabulation(\\t). Replacing...";
  // `source` is const, so tabs are replaced in a copy. This does not look at quotes: a tab inside
  // a string becomes a blank too.
  std::string text = source;
  for (char& c : text) {
    if (c == '\t') c = ' ';
  }
  return build(text);
}

json_node_t::json_node_t() = default;
json_node_t::json_node_t(uint32_t type) : type_(type) {}
// object_ is a unique_ptr and has to be copied by hand. The index holds positions, not pointers,
// so it is valid for the copied members as it stands.
json_node_t::json_node_t(const json_node_t& other)
    : text_(other.text_),
      type_(other.type_),
      items_(other.items_),
      object_(other.object_ ? std::make_unique<object_t>(*other.object_) : nullptr) {}
json_node_t::json_node_t(json_node_t&& other) noexcept = default;
json_node_t& json_node_t::operator=(const json_node_t& other) {
  // The copy is complete before this node is given up, so `other` may be a node inside this one,
  // and a failed copy changes nothing.
  if (this != &other) *this = json_node_t(other);
  return *this;
}
json_node_t& json_node_t::operator=(json_node_t&& other) noexcept = default;
json_node_t::~json_node_t() = default;

// Creates the member store on first use and leaves type_ as it is.
json_node_t::object_t& json_node_t::object() {
  if (!object_) object_ = std::make_unique<object_t>();
  return *object_;
}

const std::vector<json_node_t::member_t>& json_node_t::members() const {
  // A shared empty list, so that a reference can be answered for a node without members.
  static const std::vector<member_t> none;
  return object_ ? object_->members : none;
}

// Binary search over the index, which has one position for each distinct key. With members b, a, b
// the index is 1, 2, and "b" answers 2.
int json_node_t::position_of(const std::string& key) const {
  if (!object_) return -1;
  const std::vector<member_t>& all = object_->members;
  const std::vector<uint32_t>& index = object_->index;
  const auto it = std::lower_bound(index.begin(), index.end(), key,
                                   [&all](uint32_t position, const std::string& k) { return all[position].key < k; });
  return it != index.end() && all[*it].key == key ? static_cast<int>(*it) : -1;
}

void json_node_t::index_members() {
  if (!object_) return;
  const std::vector<member_t>& all = object_->members;
  std::vector<uint32_t>& index = object_->index;
  index.resize(all.size());
  for (uint32_t i = 0; i < index.size(); ++i) index[i] = i;
  // Of repeated keys the newest stays.
  std::stable_sort(index.begin(), index.end(), [&all](uint32_t a, uint32_t b) { return all[a].key < all[b].key; });
  const auto newest = [&all](uint32_t a, uint32_t b) { return all[a].key == all[b].key; };
  // unique keeps the first of equal neighbours, so the order is turned to put the newest first.
  // Keys b, a, b sort to 0-based positions 1, 0, 2, turn to 2, 0, 1, shrink to 2, 1 and turn back
  // to 1, 2.
  std::reverse(index.begin(), index.end());
  index.erase(std::unique(index.begin(), index.end(), newest), index.end());
  std::reverse(index.begin(), index.end());
  index.shrink_to_fit();
}

int json_node_t::size() const {
  // Counts members, not distinct keys: replaced ones are still in the list and reachable by
  // position.
  if (type_ == OBJECT) return static_cast<int>(members().size());
  if (type_ == ARRAY) return static_cast<int>(items_.size());
  return 0;
}

json_node_t json_node_t::at(int i) const {
  if (i < 0 || i >= size()) return json_node_t();
  // The node is answered by value, with everything beneath it, so changes to the result do not
  // reach the tree.
  return type_ == ARRAY ? items_[i] : members()[i].value;
}

std::string json_node_t::key_at(int i) const {
  if (type_ != OBJECT || i < 0 || i >= size()) return "";
  return members()[i].key;
}

json_node_t json_node_t::get(const std::string& key) const {
  const int position = position_of(key);
  return position < 0 ? json_node_t() : members()[position].value;
}

const json_node_t* json_node_t::find_ptr(const std::string& key) const {
  // Direct members go before deeper ones: in {"a":{"x":1},"x":2} the key "x" finds 2. Only members
  // are entered, so objects that are items of an array are not searched.
  for (const auto& member : members()) {
    if (member.key == key) return &member.value;
  }
  for (const auto& member : members()) {
    const json_node_t* found = member.value.find_ptr(key);
    if (found && found->type_ != NONE) return found;
  }
  return nullptr;
}

json_node_t* json_node_t::find_ptr(const std::string& key) {
  // Casting const away is sound here because the search started from a node that is not const.
  return const_cast<json_node_t*>(std::as_const(*this).find_ptr(key));
}

json_node_t json_node_t::find(const std::string& key) const {
  const json_node_t* found = find_ptr(key);
  return found ? *found : json_node_t();
}

json_node_t json_node_t::find_path(const std::vector<std::string>& path) const {
  const json_node_t* node = this;
  for (const auto& key : path) {
    // Each key is sought at any depth beneath the node found last, so a path may leave out levels.
    // An empty path answers this node.
    node = node->find_ptr(key);
    if (!node) return json_node_t();
  }
  return *node;
}

// Answers the oldest member of a repeated key, where position_of answers the newest.
json_node_t* json_node_t::first_member(const std::string& key) {
  if (!object_) return nullptr;
  for (auto& member : object_->members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::string json_node_t::as_string() const { return json_unescape(text_); }

// `level` is the indentation of an object's members; its closing brace goes one level back. Arrays
// stay on one line unless they hold objects. A none node is written as ##, which is not JSON.
void json_node_t::write(std::string& out, int level, const std::string& prefix) const {
  switch (type_) {
    case STRING:
      out += '"';
      out += text_;
      out += '"';
      break;
    case OBJECT:
      out += "{\n";
      for (size_t i = 0; i < members().size(); ++i) {
        out += prefix;
        indent(out, level);
        out += '"';
        out += members()[i].key;
        out += "\": ";
        members()[i].value.write(out, level + 1, prefix);
        if (i + 1 < members().size()) out += ',';
        out += '\n';
      }
      out += prefix;
      indent(out, level - 1);
      out += '}';
      break;
    case ARRAY:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ", ";
        items_[i].write(out, level + 1, prefix);
      }
      out += ']';
      break;
    case BOOLEAN:
    case NUMBER: out += text_; break;
    case NULL_VALUE: out += "null"; break;
    default: out += "##"; break;
  }
}

std::string json_node_t::to_text(const std::string& prefix) const {
  std::string out;
  write(out, 1, prefix);
  return out;
}

void json_node_t::add_member(const std::string& key, const json_node_t& value) {
  member_t member{key, value};  // copied first: `value` may live in this node
  object_t& own = object();
  // Looked up before the push, while the index still describes the older members. A replaced
  // member stays in the list; only its index entry is turned to the new one.
  const int replaced = position_of(key);
  own.members.push_back(std::move(member));
  const auto position = static_cast<uint32_t>(own.members.size() - 1);
  if (replaced >= 0) {
    *std::find(own.index.begin(), own.index.end(), static_cast<uint32_t>(replaced)) = position;
    return;
  }
  // `key` may have moved with the members: the new member's own is compared.
  const std::vector<member_t>& all = own.members;
  const auto at = std::lower_bound(own.index.begin(), own.index.end(), all.back().key,
                                   [&all](uint32_t p, const std::string& k) { return all[p].key < k; });
  // Inserting at the lower bound keeps the index sorted. Adding "ab" to members b, a turns the
  // index 1, 0 into 1, 2, 0.
  own.index.insert(at, position);
}

void json_node_t::set(const std::vector<std::string>& path, const json_node_t& value) {
  if (path.empty()) return;
  if (path.size() > 1) {
    if (json_node_t* member = first_member(path[0])) {
      member->set(tail(path), value);
    } else {
      // The missing levels are built in a separate object first, which is then added whole under
      // the first key.
      json_node_t object(OBJECT);
      object.set(tail(path), value);
      add_member(path[0], object);
    }
    return;
  }
  const int position = position_of(path[0]);
  if (position < 0) {
    add_member(path[0], value);
  } else {
    // A key already present is merged into, not replaced, so its other members stay.
    object_->members[position].value.merge(value);
  }
}

// Merging {"a":{"y":2},"b":3} into {"a":{"x":1}} gives {"a":{"x":1,"y":2},"b":3}, as set comes
// back here for each key both sides have. A scalar has nothing to merge and changes nothing.
void json_node_t::merge(const json_node_t& value) {
  if (value.type_ == OBJECT) {
    for (const auto& member : value.members()) set({member.key}, member.value);
  } else if (value.type_ == ARRAY) {
    // Items arrive as members with the empty key, not as items.
    for (const auto& item : value.items_) set({""}, item);
  }
}

bool json_node_t::set_text_at(const std::vector<std::string>& path, const std::string& text) {
  json_node_t* node = this;
  for (const auto& key : path) {
    // Goes by direct members only, one level per key, unlike set_text_found, which searches
    // deeper.
    node = node->first_member(key);
    if (!node) return false;
  }
  node->text_ = text;
  return true;
}

bool json_node_t::set_text_by_key(const std::string& key, const std::string& text) {
  if (!object_) return false;
  for (auto& member : object_->members) {
    if (member.key == key) {
      member.value.text_ = text;
      return true;
    }
    // Each member is searched to the bottom before the next is looked at. In {"a":{"x":1},"x":2}
    // this changes the inner "x", where find_ptr would answer the outer one.
    if (member.value.set_text_by_key(key, text)) return true;
  }
  return false;
}

bool json_node_t::set_text_found(const std::vector<std::string>& path, const std::string& text) {
  json_node_t* node = this;
  for (const auto& key : path) {
    // Takes the same steps as find_path, so the node changed is the one a read of the same path
    // answers. Only the text changes: a number stays a NUMBER.
    node = node->find_ptr(key);
    if (!node) return false;
  }
  if (node->type_ == NONE) return false;
  node->text_ = text;
  return true;
}

bool json_node_t::remove(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  if (path.size() > 1) {
    json_node_t* member = first_member(path[0]);
    return member && member->remove(tail(path));
  }
  // Of a repeated key the newest member is removed, the one that get answers.
  const int position = position_of(path[0]);
  if (position < 0) return false;
  object_->members[position].value.clear();
  object_->members.erase(object_->members.begin() + position);
  // The key leaves the index, even where an older member has it too.
  std::vector<uint32_t>& index = object_->index;
  index.erase(std::find(index.begin(), index.end(), static_cast<uint32_t>(position)));
  // Members behind the erased one moved up by one. Removing position 1 from the index 1, 2, 0
  // leaves 2, 0, which becomes 1, 0.
  for (uint32_t& p : index) {
    if (p > static_cast<uint32_t>(position)) --p;
  }
  return true;
}

// Drops items and members but keeps the node's type and text, so a cleared object is still an
// OBJECT, of size 0.
void json_node_t::clear() {
  for (auto& item : items_) item.clear();
  items_.clear();
  if (!object_) return;
  for (auto& member : object_->members) member.value.clear();
  object_.reset();
}

SONARO_PROFILE_END
}  // namespace sonaro
