/*
 * Walks the raw bytes of a grammar file once, front to back, without building a machine. One
 * cursor is passed by reference from the header to the symbol tables and on to the states, so each
 * step has to consume exactly its own bytes for the next to start in the right place. The first
 * value that does not fit or match ends the walk with false.
 */
#include "kolvar/normalizer/grammar_file_check.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tts::normalizer {

namespace {

// OpenFst's binary layout (native byte order): a header of magic number, FST
// type, arc type, version, flags, properties, start state and state and arc
// counts; the symbol tables the flags announce; then per state its final
// weight, its arc count and its arcs.
constexpr int32_t kFstMagic = 2125659606;
constexpr int32_t kSymbolTableMagic = 2125658996;
constexpr int32_t kHasInputSymbols = 0x1;
constexpr int32_t kHasOutputSymbols = 0x2;
constexpr int64_t kUnknownCount = -1;
constexpr size_t kStateBytes = sizeof(float) + sizeof(int64_t);
constexpr size_t kArcBytes = 3 * sizeof(int32_t) + sizeof(float);

class LayoutCursor {
 public:
  LayoutCursor(const char* data, size_t size) : data_(data), left_(size) {}

  size_t left() const { return left_; }

  template <typename T>
  bool read(T& value) {
    if (left_ < sizeof(T)) return false;
    // Copied rather than cast, since a string of odd length leaves the numbers after it unaligned.
    std::memcpy(&value, data_, sizeof(T));
    return skip(sizeof(T));
  }

  bool skip(size_t bytes) {
    // Tested before the subtraction, so left_ cannot wrap round below zero.
    if (bytes > left_) return false;
    data_ += bytes;
    left_ -= bytes;
    return true;
  }

  // A length-prefixed string; `text` is set when it fits.
  bool read_string(std::string_view& text) {
    int32_t length = 0;
    if (!read(length) || length < 0 || static_cast<size_t>(length) > left_) return false;
    text = std::string_view(data_, static_cast<size_t>(length));
    return skip(static_cast<size_t>(length));
  }

 private:
  const char* data_;
  size_t left_;
};

bool skip_symbol_table(LayoutCursor& in) {
  int32_t magic = 0;
  std::string_view name;
  int64_t available_key = 0, symbols = 0;
  if (!in.read(magic) || magic != kSymbolTableMagic || !in.read_string(name) || !in.read(available_key) ||
      !in.read(symbols) || symbols < 0) {
    return false;
  }
  // Each symbol takes at least 12 bytes, so an inflated count ends when the data does.
  for (int64_t i = 0; i < symbols; ++i) {
    std::string_view symbol;
    int64_t key = 0;
    if (!in.read_string(symbol) || !in.read(key)) return false;
  }
  return true;
}

bool skip_state(LayoutCursor& in) {
  float final_weight = 0;
  int64_t arcs = 0;
  if (!in.read(final_weight) || !in.read(arcs) || arcs < 0) return false;
  // Dividing keeps the multiplication below from overflowing: with 40 bytes left, 40 / 16 = 2, so
  // 3 arcs are refused.
  if (static_cast<uint64_t>(arcs) > in.left() / kArcBytes) return false;
  return in.skip(static_cast<size_t>(arcs) * kArcBytes);
}

}  // namespace

bool has_sound_grammar_layout(const char* data, size_t size) {
  LayoutCursor in(data, size);
  int32_t magic = 0, version = 0, flags = 0;
  std::string_view fst_type, arc_type;
  uint64_t properties = 0;
  int64_t start = 0, states = 0, arcs = 0;
  if (!in.read(magic) || magic != kFstMagic || !in.read_string(fst_type) || fst_type != "vector" ||
      !in.read_string(arc_type) || arc_type != "standard" || !in.read(version) || !in.read(flags) ||
      !in.read(properties) || !in.read(start) || !in.read(states) || !in.read(arcs)) {
    return false;
  }
  if ((flags & kHasInputSymbols) && !skip_symbol_table(in)) return false;
  if ((flags & kHasOutputSymbols) && !skip_symbol_table(in)) return false;
  if (states == kUnknownCount) {
    // Without a count, states run to the end of the data; a partial last one is refused.
    while (in.left() > 0) {
      if (!skip_state(in)) return false;
    }
    return true;
  }
  // A lower bound that refuses a huge count before the loop: 30 bytes hold at most 30 / 12 = 2
  // states.
  if (states < 0 || static_cast<uint64_t>(states) > in.left() / kStateBytes) return false;
  for (int64_t s = 0; s < states; ++s) {
    if (!skip_state(in)) return false;
  }
  return true;
}

}  // namespace tts::normalizer
