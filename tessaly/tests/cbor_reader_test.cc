// The message decoder's CBOR reader against the JSON library's own CBOR
// decoder (strict, tags ignored) as an independent reference: random items in
// every encoding the format allows, and damaged copies of them, must be
// accepted or refused alike and read to the same value, except where the
// reference's reading is not the item's value (a wrapped negative integer,
// text that is not UTF-8, a tag whose content alone is another value): there
// the host refuses.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/message_codec.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::FromHex;

// Random CBOR items: arguments in any of their widths, strings definite or in
// chunks, containers definite or indefinite, tags the reader skips and tags
// it refuses, every simple value and float width. Map keys are unique, as
// the two decoders keep different ones of repeated keys.
class ItemWriter {
 public:
  explicit ItemWriter(std::uint32_t seed) : rng_(seed) {}

  Bytes Item() {
    Bytes out;
    Write(out, 0);
    return out;
  }

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  void Head(Bytes& out, std::uint8_t major, std::uint64_t value) {
    // The shortest form or any wider one.
    int width = value < 24 ? Below(5) : value <= 0xff ? 1 + Below(4) : value <= 0xffff ? 2 + Below(3)
                : value <= 0xffffffffu ? 3 + Below(2) : 4;
    if (width == 0) {
      out.push_back(static_cast<std::uint8_t>(major << 5 | value));
      return;
    }
    out.push_back(static_cast<std::uint8_t>(major << 5 | (23 + width)));
    const int bytes = 1 << (width - 1);
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::uint64_t Number() {
    switch (Below(4)) {
      case 0: return Below(30);
      case 1: return Below(70000);
      case 2: return rng_();
      default: return (std::uint64_t{rng_()} << 32) | rng_();
    }
  }

  void String(Bytes& out, std::uint8_t major, const std::string& text) {
    if (Below(4) != 0) {
      Head(out, major, text.size());
      out.insert(out.end(), text.begin(), text.end());
      return;
    }
    out.push_back(static_cast<std::uint8_t>(major << 5 | 31));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(text.size() - at, Below(5));
      Head(out, major, n);
      out.insert(out.end(), text.begin() + at, text.begin() + at + n);
      at += n;
    }
    if (Below(3) == 0) Head(out, major, 0);  // an empty chunk
    out.push_back(0xff);
  }

  // Letters, code points of every UTF-8 length, and now and then a stray byte.
  std::string Text() {
    std::string s;
    for (std::uint32_t n = Below(12); n > 0; --n) {
      switch (Below(8)) {
        case 0: s += static_cast<char>(Below(256)); break;
        case 1: s += "\xc3\xbc"; break;
        case 2: s += "\xe6\xb0\xb4"; break;
        case 3: s += "\xf0\x90\x85\x91"; break;
        default: s += static_cast<char>('a' + Below(26));
      }
    }
    return s;
  }

  void Write(Bytes& out, int depth) {
    const std::uint32_t kind = Below(depth < 4 ? 11 : 7);
    switch (kind) {
      case 0: Head(out, 0, Number()); return;
      case 1: Head(out, 1, Number()); return;
      case 2: String(out, 2, Text()); return;
      case 3: String(out, 3, Text()); return;
      case 4: {
        static const std::uint8_t kSimple[] = {0xf4, 0xf5, 0xf6, 0xf7, 0xf0, 0xf8};
        out.push_back(kSimple[Below(6)]);
        if (out.back() == 0xf8) out.push_back(static_cast<std::uint8_t>(Below(256)));
        return;
      }
      case 5: {
        static const std::uint8_t kFloat[] = {0xf9, 0xfa, 0xfb};
        const int which = static_cast<int>(Below(3));
        out.push_back(kFloat[which]);
        for (int i = 0; i < (2 << which); ++i) out.push_back(static_cast<std::uint8_t>(Below(256)));
        return;
      }
      case 6:
        out.push_back(0xff);  // a stray break
        return;
      case 7:
      case 8:
      case 9: {
        // An array (7, 8) or a map (9) of n elements, definite or not.
        const bool map = kind == 9;
        const std::uint32_t n = Below(map ? 4 : 5);
        const bool indefinite = Below(3) == 0;
        if (indefinite) {
          out.push_back(map ? 0xbf : 0x9f);
        } else {
          Head(out, map ? 5 : 4, n);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
          if (map) String(out, 3, "k" + std::to_string(i));
          Write(out, depth + 1);
        }
        if (indefinite) out.push_back(0xff);
        return;
      }
      default:
        // Tag numbers 0 to 30 in the short form, others with 1 to 8 bytes.
        if (Below(2) == 0) {
          out.push_back(static_cast<std::uint8_t>(0xc0 | Below(31)));
        } else {
          Head(out, 6, 24 + Number());
        }
        Write(out, depth + 1);
        return;
    }
  }

  std::mt19937 rng_;
};

// Values compared by their encoding, so that NaN equals NaN and 0.0 is not -0.0.
Bytes Encoded(const json& value) { return json::to_cbor(value); }

// The reference's reading; discarded where it refuses the bytes (some of its
// refusals are exceptions even when it is asked for none).
json Reference(const Bytes& bytes) {
  try {
    return json::from_cbor(bytes, /*strict=*/true, /*allow_exceptions=*/false,
                           json::cbor_tag_handler_t::ignore);
  } catch (const json::exception&) {
    return json(json::value_t::discarded);
  }
}

// False where the reference's reading is not what the bytes say: it reads
// -1 - n for n of 2^63 or more as a signed integer of 0 or more, and keeps
// text that is not UTF-8 (which its own printer then refuses).
bool CarriedExactly(const json& value) {
  if (value.is_structured()) {
    for (const json& child : value)
      if (!CarriedExactly(child)) return false;
  }
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0)
    return false;
  try {
    (void)value.dump();
  } catch (const json::type_error&) {
    return false;
  }
  return true;
}

// Whether the item holds a tag at all: the reference, told to refuse tags,
// refuses it.
bool HoldsATag(const Bytes& bytes) {
  try {
    return json::from_cbor(bytes, true, false, json::cbor_tag_handler_t::error).is_discarded();
  } catch (const json::exception&) {
    return true;
  }
}

// True when the reference accepted the bytes and read their value.
bool ExpectSameReading(const Bytes& bytes) {
  const json reference = Reference(bytes);
  json ours;
  std::string error;
  const bool ok = DecodeCborMessage(bytes.data(), bytes.size(), ours, error);
  const std::string hex = json::binary(bytes).dump();
  if (reference.is_discarded() || !CarriedExactly(reference)) {
    EXPECT_FALSE(ok) << hex;
    return false;
  }
  if (!ok && error.find("tag") != std::string::npos) {
    EXPECT_TRUE(HoldsATag(bytes)) << hex << ": " << error;
    return false;
  }
  // Chunked strings inside chunked strings are refused on purpose: the
  // reference recurses into them without bound.
  if (ok || error.find("chunk") == std::string::npos) {
    EXPECT_TRUE(ok) << hex << ": " << error;
    if (ok) {
      EXPECT_EQ(Encoded(ours), Encoded(reference)) << hex;
    }
  }
  return true;
}

TEST(CborReader, ReadsRandomItemsAsTheReferenceDoes) {
  ItemWriter writer(20260601);
  std::mt19937 damage(7);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    const Bytes item = writer.Item();
    accepted += ExpectSameReading(item);
    if (item.empty()) continue;
    Bytes changed = item;
    changed[damage() % changed.size()] = static_cast<std::uint8_t>(damage());
    ExpectSameReading(changed);
    ExpectSameReading(Bytes(item.begin(), item.begin() + damage() % item.size()));
    Bytes longer = item;
    longer.push_back(static_cast<std::uint8_t>(damage()));
    ExpectSameReading(longer);
    if (HasFailure()) return;
  }
  // Both outcomes are well represented.
  EXPECT_GT(accepted, 1000);
  EXPECT_LT(accepted, 2500);
}

// Cases the random items reach rarely, each checked against the reference.
TEST(CborReader, EdgeCasesAsTheReferenceReadsThem) {
  const char* const cases[] = {
      "3bffffffffffffffff",          // -2^64, which the reference wraps to 0
      "3bfffffffffffffffe",          // -2^64 + 1, wrapped to 1
      "3b8000000000000000",          // -2^63 - 1, wrapped to 2^63 - 1
      "3b7fffffffffffffff",          // the least 64-bit integer
      "62c328", "7f61c36128ff",      // not UTF-8, whole and across chunks
      "a162c32801",                  // a key that is not UTF-8
      "f97c00", "f9fc00", "f97e00",  // infinities and NaN as half floats
      "f90001", "f98000",            // the least subnormal half, -0
      "fa7f800000", "fa3fc00000",    // single floats
      "f7", "f8ff", "e0", "fc", "fd", "fe",
      "c000", "c500", "c600", "d400", "d500", "d700", "d80000", "db000000000000000000",
      "dc00", "df00", "d8",          // tags refused and a tag number cut short
      "a1c66161f5",                  // a tagged key
      "a17f6161ff01",                // a chunked key
      "5f41014102ff", "5f40ff", "5fff", "7fff", "7f4100ff", "5f6100ff",
      "9f", "9fff", "bf", "bf6161", "bfff", "a161", "a16161",
      "1c", "3d", "5c", "7d", "9e", "be", "fb000000",
      "78", "7801", "59ffff", "5a000000ff41",
      "bb0000000000000001616101",
  };
  for (const char* hex : cases) {
    SCOPED_TRACE(hex);
    ExpectSameReading(FromHex(hex));
  }
}

// A tag's number decides, whatever the width of its head: dates, big
// numbers, fractions and text-encoding hints are refused, since their
// content alone would be another value; any other tag is read as its
// content.
TEST(CborReader, TagsDecidedByTheirNumberInEveryHeadWidth) {
  const auto tagged = [](std::uint64_t number, int width) {
    Bytes out;
    if (width == 0) {
      out.push_back(static_cast<std::uint8_t>(0xc0 | number));
    } else {
      const int bytes = 1 << (width - 1);
      out.push_back(static_cast<std::uint8_t>(0xd7 + width));
      for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    out.push_back(0x42);  // h'0102'
    out.push_back(0x01);
    out.push_back(0x02);
    return out;
  };
  const std::uint64_t refused[] = {0, 1, 2, 3, 4, 5, 21, 22, 23};
  const std::uint64_t skipped[] = {6, 20, 24, 32, 255, 256, 55799, 65536, 4294967296u,
                                   18446744073709551615u};
  for (int width = 0; width <= 4; ++width) {
    for (std::uint64_t number : refused) {
      if (width == 0 && number > 23) continue;
      const Bytes bytes = tagged(number, width);
      json ours;
      std::string error;
      EXPECT_FALSE(DecodeCborMessage(bytes.data(), bytes.size(), ours, error))
          << "tag " << number << ", width " << width;
      EXPECT_TRUE(ours.is_null());
    }
    for (std::uint64_t number : skipped) {
      const int least = number < 24 ? 0 : number <= 0xff ? 1 : number <= 0xffff ? 2
                        : number <= 0xffffffffu ? 3 : 4;
      if (width < least) continue;
      const Bytes bytes = tagged(number, width);
      json ours;
      std::string error;
      ASSERT_TRUE(DecodeCborMessage(bytes.data(), bytes.size(), ours, error))
          << "tag " << number << ", width " << width << ": " << error;
      EXPECT_EQ(ours, json::binary({1, 2}));
    }
  }
}

// A definite-length byte string is taken over whole, however long, and one
// in chunks is joined exactly.
TEST(CborReader, LongStringsReadWhole) {
  for (std::size_t n : {std::size_t{0}, std::size_t{23}, std::size_t{24}, std::size_t{65536},
                        std::size_t{(1u << 20) + 3}}) {
    SCOPED_TRACE(n);
    const json value = {{"b", json::binary(testing::PatternBytes(n, 3))},
                        {"t", testing::PatternText(n)}};
    const Bytes bytes = json::to_cbor(value);
    json ours;
    std::string error;
    ASSERT_TRUE(DecodeCborMessage(bytes.data(), bytes.size(), ours, error)) << error;
    EXPECT_TRUE(ours == value);
  }
  Bytes chunked = {0x5f};
  Bytes joined;
  for (std::uint32_t i = 0; i < 50; ++i) {
    const Bytes piece = testing::PatternBytes(i * 97, i);
    chunked.push_back(0x5a);
    for (int s = 24; s >= 0; s -= 8) chunked.push_back(static_cast<std::uint8_t>(piece.size() >> s));
    chunked.insert(chunked.end(), piece.begin(), piece.end());
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  chunked.push_back(0xff);
  json ours;
  std::string error;
  ASSERT_TRUE(DecodeCborMessage(chunked.data(), chunked.size(), ours, error)) << error;
  EXPECT_TRUE(ours == json::binary(joined));
}

}  // namespace
}  // namespace tessaly
