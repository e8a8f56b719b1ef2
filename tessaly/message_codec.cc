#include "tessaly/message_codec.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "tessaly/base64.h"
#include "tessaly/cbor_nesting_check.h"
#include "tessaly/cbor_reader.h"

namespace tessaly {

using nlohmann::json;

namespace {

constexpr std::size_t kUnknownLength = std::numeric_limits<std::size_t>::max();

// What the built value may take in memory: one value slot for each byte of
// input, the least a decoded scalar costs, so that an array of numbers of
// any width decodes while tiny items that each take a heap block (empty
// containers, short texts) cannot cost tens of times the frame's size.
constexpr std::size_t kTreeBytesPerInputByte = sizeof(json);
constexpr std::size_t kTreeBytesFloor = 1u << 20;
// Upper ends of what one value costs, measured on the JSON library: its slot
// (the root, an array's room, an object member's node) and what a
// container or a string holds beyond the slot.
constexpr std::size_t kRootSlot = sizeof(json);
constexpr std::size_t kMemberSlot = 96;
constexpr std::size_t kContainerCost = 48;
constexpr std::size_t kStringCost = 48;  // beyond a short text's inline room
constexpr std::size_t kInlineText = 15;

std::size_t treeBudget(std::size_t input_size) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  if (input_size > (most - kTreeBytesFloor) / kTreeBytesPerInputByte) return most;
  return kTreeBytesFloor + kTreeBytesPerInputByte * input_size;
}

std::size_t heapText(std::size_t length) { return length > kInlineText ? length + 1 : 0; }

// The room an array has after its next element: elements of a declared
// count are reserved at its start; an open-ended one doubles when full.
std::size_t roomForNext(const json::array_t& array) {
  if (array.size() < array.capacity()) return array.capacity();
  return std::max<std::size_t>(4, 2 * array.capacity());
}

// Builds the value from parser events: the CBOR reader's, and the JSON
// text parser's through the same members. A repeated key's value is parsed
// and dropped so that the first occurrence stands.
class MessageBuilder final : public CborHandler {
 public:
  MessageBuilder(json& root, std::size_t input_size)
      : root_(root), input_size_(input_size), budget_(treeBudget(input_size)) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(std::int64_t v) override { return put(json(v)); }
  bool number_unsigned(std::uint64_t v) override { return put(json(v)); }
  bool number_float(double v) override { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  // Admitted before the copy is made.
  bool text(std::string_view v) override {
    if (dropping()) return put(json());
    if (!admit(kStringCost + heapText(v.size()))) return false;
    place(json(std::string(v)));
    return true;
  }
  bool string(json::string_t& v) {
    const std::size_t held = kStringCost + heapText(v.size());
    return put(json(std::move(v)), held);
  }
  // One allocation of the exact size, whatever the value's size.
  bool bytes(const std::uint8_t* data, std::size_t size) override {
    if (dropping()) return put(json());
    if (!admit(kStringCost + size)) return false;
    place(json::binary(std::vector<std::uint8_t>(data, data + size)));
    return true;
  }
  bool binary(json::binary_t& v) {
    const std::size_t held = kStringCost + v.size();
    return put(json::binary(std::move(static_cast<std::vector<std::uint8_t>&>(v))), held);
  }
  bool start_object(std::size_t elements) { return open(json::value_t::object, elements); }
  bool start_map(std::size_t pairs) override { return start_object(pairs); }
  bool start_array(std::size_t elements) override { return open(json::value_t::array, elements); }
  bool end_object() { return close(); }
  bool end_map() override { return close(); }
  bool end_array() override { return close(); }

  bool key(std::string_view k) override {
    if (skip_depth_ > 0) return true;
    key_.assign(k);
    skip_next_ = stack_.back()->contains(key_);
    return true;
  }
  bool key(json::string_t& k) { return key(std::string_view(k)); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // The next value is parsed for its syntax only.
  bool dropping() const { return skip_depth_ > 0 || skip_next_; }

  // Places a finished value; answers where it went (null when dropped).
  json* place(json&& value) {
    if (skip_depth_ > 0) return nullptr;
    if (skip_next_) {
      skip_next_ = false;
      return nullptr;
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      json::array_t& array = parent.get_ref<json::array_t&>();
      array.reserve(roomForNext(array));  // what admit counted
      array.push_back(std::move(value));
      return &array.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  // Counts a value about to be placed: its slot and `held` bytes more.
  // False, with the error set, once the tree would cost more than its input
  // allows.
  bool admit(std::size_t held) {
    cost_ += slot() + held;
    if (cost_ <= budget_) return true;
    error_ = "value larger than " + std::to_string(budget_) + " bytes in memory for " +
             std::to_string(input_size_) + " bytes of input";
    return false;
  }

  // What the next value's place costs: an array's new room, a member's node.
  std::size_t slot() const {
    if (stack_.empty()) return kRootSlot;
    const json& parent = *stack_.back();
    if (!parent.is_array()) return kMemberSlot + heapText(key_.size());
    const json::array_t& array = parent.get_ref<const json::array_t&>();
    return (roomForNext(array) - array.capacity()) * sizeof(json);
  }

  // A value that holds `held` bytes beyond its slot (none for a scalar).
  bool put(json&& value, std::size_t held = 0) {
    if (!dropping() && !admit(held)) return false;
    place(std::move(value));
    return true;
  }

  bool open(json::value_t type, std::size_t elements) {
    if (++depth_ > kMaxMessageDepth) {
      error_ = "nesting deeper than " + std::to_string(kMaxMessageDepth);
      return false;
    }
    // Every element takes at least one byte of the input.
    if (elements != kUnknownLength && elements > input_size_) {
      error_ = "declared length " + std::to_string(elements) + " exceeds the input";
      return false;
    }
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (skip_next_) {
      skip_next_ = false;
      skip_depth_ = 1;
      return true;
    }
    const bool counted_array = type == json::value_t::array && elements != kUnknownLength;
    if (!admit(kContainerCost + (counted_array ? elements * sizeof(json) : 0))) return false;
    json* container = place(json(type));
    if (counted_array) container->get_ref<json::array_t&>().reserve(elements);
    stack_.push_back(container);
    return true;
  }

  bool close() {
    --depth_;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  json& root_;
  std::size_t input_size_;
  std::size_t budget_;
  std::size_t cost_ = 0;
  std::vector<json*> stack_;
  std::string key_;
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;  // > 0 inside a dropped container
  bool skip_next_ = false;      // the next value belongs to a repeated key
  std::string error_;
};

std::size_t depth_of(const json& value, std::size_t limit) {
  if (!value.is_structured()) return 0;
  if (limit == 0) return 1;
  std::size_t deepest = 0;
  for (const json& child : value) deepest = std::max(deepest, depth_of(child, limit - 1));
  return deepest + 1;
}

// The builder's own refusal, else the reader's text.
bool finish(bool ok, const MessageBuilder& builder, const std::string& reader_error,
            json& message, std::string& error) {
  if (ok) return true;
  error = !builder.error().empty()  ? builder.error()
          : !reader_error.empty()   ? reader_error
                                    : "malformed message";
  message = nullptr;
  return false;
}

void append_compact(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += json(it.key()).dump(-1, ' ', false, json::error_handler_t::replace);
        out += ':';
        append_compact(it.value(), out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact(item, out);
      }
      out += ']';
      return;
    }
    case json::value_t::binary:
      out += '"' + Base64UrlEncode(value.get_binary()) + '"';
      return;
    default:
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace

bool DecodeCborMessage(const std::uint8_t* data, std::size_t size, json& message,
                       std::string& error) {
  message = nullptr;
  // The reader recurses into tags and string chunks, which the builder never
  // sees: their nesting is checked before it runs.
  if (!CheckCborNesting(data, size, kMaxMessageDepth, error)) return false;
  MessageBuilder builder(message, size);
  CborReader reader(data, size, kMaxMessageDepth);
  bool ok = false;
  try {
    ok = reader.Read(builder);
  } catch (const std::exception& e) {
    error = e.what();
    message = nullptr;
    return false;
  }
  return finish(ok, builder, reader.error(), message, error);
}

bool ParseJsonMessage(std::string_view text, json& message, std::string& error) {
  message = nullptr;
  // The JSON library's lexer takes a NUL for the end of its input, which
  // would cut the text short and accept what stands before it; no JSON text
  // holds one.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    error = "JSON: a NUL byte at byte " + std::to_string(nul + 1);
    return false;
  }
  MessageBuilder builder(message, text.size());
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                         /*strict=*/true);
  } catch (const std::exception& e) {
    error = e.what();
    message = nullptr;
    return false;
  }
  return finish(ok, builder, std::string(), message, error);
}

bool EncodeCborMessage(const json& message, std::vector<std::uint8_t>& body, std::string& error) {
  body.clear();
  return AppendCborMessage(message, body, error);
}

bool AppendCborMessage(const json& message, std::vector<std::uint8_t>& out, std::string& error) {
  if (depth_of(message, kMaxMessageDepth) > kMaxMessageDepth) {
    error = "nesting deeper than " + std::to_string(kMaxMessageDepth);
    return false;
  }
  try {
    json::to_cbor(message, out);  // appends
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

std::string CompactJson(const json& message) {
  std::string out;
  append_compact(message, out);
  return out;
}

}  // namespace tessaly
