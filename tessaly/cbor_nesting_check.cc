#include "tessaly/cbor_nesting_check.h"

#include <vector>

namespace tessaly {

namespace {

constexpr std::uint8_t kCborBreak = 0xff;

struct CborHead {
  std::uint8_t major = 0;
  std::uint64_t argument = 0;
  bool indefinite = false;
};

// Reads the head of the item at pos; false where the bytes end or the
// additional information is reserved (the decoder refuses those).
bool ReadCborHead(const std::uint8_t* data, std::size_t size, std::size_t& pos, CborHead& head) {
  if (pos >= size) return false;
  const std::uint8_t initial = data[pos++];
  const std::uint8_t info = initial & 0x1f;
  head = CborHead{static_cast<std::uint8_t>(initial >> 5), 0, false};
  if (info < 24) {
    head.argument = info;
    return true;
  }
  if (info == 31) {
    head.indefinite = true;
    return true;
  }
  if (info > 27) return false;
  const std::size_t bytes = std::size_t{1} << (info - 24);
  if (size - pos < bytes) return false;
  for (std::size_t i = 0; i < bytes; ++i) head.argument = (head.argument << 8) | data[pos++];
  return true;
}

enum class Walk { kGoOn, kStop, kRefuse };

// Steps over the chunks of an indefinite-length string and its break.
Walk SkipCborChunks(const std::uint8_t* data, std::size_t size, std::size_t& pos,
                    std::uint8_t major, std::string& error) {
  for (;;) {
    if (pos >= size) return Walk::kStop;
    if (data[pos] == kCborBreak) {
      ++pos;
      return Walk::kGoOn;
    }
    CborHead chunk;
    if (!ReadCborHead(data, size, pos, chunk)) return Walk::kStop;
    if (chunk.major != major || chunk.indefinite) {
      error = "a chunk of an indefinite-length string is not a definite-length string of its kind";
      return Walk::kRefuse;
    }
    if (chunk.argument > size - pos) return Walk::kStop;
    pos += static_cast<std::size_t>(chunk.argument);
  }
}

// An array, map or tag whose items are still to come.
struct OpenLevel {
  std::uint64_t remaining = 0;  // items left; unused when indefinite
  bool indefinite = false;
};

}  // namespace

bool CheckCborNesting(const std::uint8_t* data, std::size_t size, std::size_t max_depth,
                      std::string& error) {
  std::vector<OpenLevel> open;
  std::size_t pos = 0;
  auto open_level = [&](OpenLevel level) {
    if (open.size() >= max_depth) {
      error = "nesting deeper than " + std::to_string(max_depth);
      return false;
    }
    open.push_back(level);
    return true;
  };
  for (;;) {
    CborHead head;
    if (!ReadCborHead(data, size, pos, head)) return true;
    bool item_ends = true;
    if (head.major == 7 && head.indefinite) {
      // A break ends the innermost indefinite array or map.
      if (open.empty() || !open.back().indefinite) return true;
      open.pop_back();
    } else if (head.major == 2 || head.major == 3) {
      if (head.indefinite) {
        const Walk walk = SkipCborChunks(data, size, pos, head.major, error);
        if (walk != Walk::kGoOn) return walk == Walk::kStop;
      } else {
        if (head.argument > size - pos) return true;
        pos += static_cast<std::size_t>(head.argument);
      }
    } else if (head.major == 4 || head.major == 5) {
      if (head.indefinite || head.argument > 0) {
        // Every item takes a byte: a longer count is the decoder's to refuse,
        // and one that fits cannot overflow when doubled.
        if (!head.indefinite && head.argument > size - pos) return true;
        const std::uint64_t items = head.major == 5 ? head.argument * 2 : head.argument;
        if (!open_level({items, head.indefinite})) return false;
        item_ends = false;
      }
    } else if (head.major == 6) {
      if (!open_level({1, false})) return false;
      item_ends = false;
    }
    if (!item_ends) continue;
    // The item counts in the levels it completes.
    while (!open.empty() && !open.back().indefinite) {
      if (--open.back().remaining > 0) break;
      open.pop_back();
    }
    if (open.empty()) return true;
  }
}

}  // namespace tessaly
