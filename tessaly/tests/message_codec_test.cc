#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/base64.h"
#include "tessaly/message_codec.h"
#include "tessaly/msg_read_writer.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::FromHex;

json Decode(const Bytes& bytes, bool* ok = nullptr, std::string* error = nullptr) {
  json message;
  std::string e;
  const bool good = DecodeCborMessage(bytes.data(), bytes.size(), message, e);
  if (ok) *ok = good;
  if (error) *error = e;
  return message;
}

// Appendix A of RFC 8949, every example: its JSON reading, or refused where
// no JSON value carries it exactly (big numbers, integers below -2^63,
// dates, encoding hints, simple values other than false, true and null,
// integer map keys).
TEST(MessageCodec, DecodesRfc8949Vectors) {
  const json kRefused(json::value_t::discarded);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const json one_to_25 = json::parse("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"
                                     "21,22,23,24,25]");
  const struct {
    const char* hex;
    json expected;
  } cases[] = {
      {"00", 0},
      {"01", 1},
      {"0a", 10},
      {"17", 23},
      {"1818", 24},
      {"1819", 25},
      {"1864", 100},
      {"1903e8", 1000},
      {"1a000f4240", 1000000},
      {"1b000000e8d4a51000", 1000000000000},
      {"1bffffffffffffffff", 18446744073709551615u},
      {"c249010000000000000000", kRefused},  // 2^64, a big number
      {"3bffffffffffffffff", kRefused},      // -2^64
      {"c349010000000000000000", kRefused},  // -2^64 - 1
      {"20", -1},
      {"29", -10},
      {"3863", -100},
      {"3903e7", -1000},
      {"f90000", 0.0},
      {"f98000", -0.0},
      {"f93c00", 1.0},
      {"fb3ff199999999999a", 1.1},
      {"f93e00", 1.5},
      {"f97bff", 65504.0},
      {"fa47c35000", 100000.0},
      {"fa7f7fffff", 3.4028234663852886e+38},
      {"fb7e37e43c8800759c", 1.0e+300},
      {"f90001", 5.960464477539063e-8},
      {"f90400", 0.00006103515625},
      {"f9c400", -4.0},
      {"fbc010666666666666", -4.1},
      {"f97c00", inf},
      {"f97e00", nan},
      {"f9fc00", -inf},
      {"fa7f800000", inf},
      {"fa7fc00000", nan},
      {"faff800000", -inf},
      {"fb7ff0000000000000", inf},
      {"fb7ff8000000000000", nan},
      {"fbfff0000000000000", -inf},
      {"f4", false},
      {"f5", true},
      {"f6", nullptr},
      {"f7", kRefused},    // undefined
      {"f0", kRefused},    // simple(16)
      {"f8ff", kRefused},  // simple(255)
      {"c074323031332d30332d32315432303a30343a30305a", kRefused},  // a date text
      {"c11a514b67b0", kRefused},                                  // epoch seconds
      {"c1fb41d452d9ec200000", kRefused},
      {"d74401020304", kRefused},  // expected base16
      {"d818456449455446", json::binary({0x64, 0x49, 0x45, 0x54, 0x46})},  // embedded CBOR
      {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", "http://www.example.com"},
      {"40", json::binary({})},
      {"4401020304", json::binary({1, 2, 3, 4})},
      {"60", ""},
      {"6161", "a"},
      {"6449455446", "IETF"},
      {"62225c", "\"\\"},
      {"62c3bc", "\u00fc"},
      {"63e6b0b4", "\u6c34"},
      {"64f0908591", "\U00010151"},
      {"80", json::array()},
      {"83010203", {1, 2, 3}},
      {"8301820203820405", json::parse("[1,[2,3],[4,5]]")},
      {"98190102030405060708090a0b0c0d0e0f101112131415161718181819", one_to_25},
      {"a0", json::object()},
      {"a201020304", kRefused},  // integer keys
      {"a26161016162820203", json::parse(R"({"a":1,"b":[2,3]})")},
      {"826161a161626163", json::parse(R"(["a",{"b":"c"}])")},
      {"a56161614161626142616361436164614461656145",
       json::parse(R"({"a":"A","b":"B","c":"C","d":"D","e":"E"})")},
      {"5f42010243030405ff", json::binary({1, 2, 3, 4, 5})},
      {"7f657374726561646d696e67ff", "streaming"},
      {"9fff", json::array()},
      {"9f018202039f0405ffff", json::parse("[1,[2,3],[4,5]]")},
      {"9f01820203820405ff", json::parse("[1,[2,3],[4,5]]")},
      {"83018202039f0405ff", json::parse("[1,[2,3],[4,5]]")},
      {"83019f0203ff820405", json::parse("[1,[2,3],[4,5]]")},
      {"9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff", one_to_25},
      {"bf61610161629f0203ffff", json::parse(R"({"a":1,"b":[2,3]})")},
      {"826161bf61626163ff", json::parse(R"(["a",{"b":"c"}])")},
      {"bf6346756ef563416d7421ff", json::parse(R"({"Fun":true,"Amt":-2})")},
  };
  for (const auto& c : cases) {
    bool ok = false;
    std::string error;
    const json got = Decode(FromHex(c.hex), &ok, &error);
    if (c.expected.is_discarded()) {
      EXPECT_FALSE(ok) << c.hex;
      EXPECT_TRUE(got.is_null()) << c.hex;
      EXPECT_FALSE(error.empty()) << c.hex;
      continue;
    }
    EXPECT_TRUE(ok) << c.hex << ": " << error;
    // By encoding, so that NaN equals NaN and -0.0 is not 0.0.
    EXPECT_EQ(json::to_cbor(got), json::to_cbor(c.expected)) << c.hex;
  }
}

TEST(MessageCodec, DecodesByteStrings) {
  EXPECT_EQ(Decode(FromHex("4401020304")), json::binary({1, 2, 3, 4}));
  EXPECT_EQ(Decode(FromHex("40")), json::binary({}));
}

// Hand-encoded by the RFC 8949 rules: keys in ascending byte order, integers
// in their shortest form.
TEST(MessageCodec, EncodesReferenceBodies) {
  const struct {
    json message;
    const char* hex;
  } cases[] = {
      {{{"type", 36}, {"result", true}, {"count", 0}},
       "a3" "65636f756e74" "00" "66726573756c74" "f5" "6474797065" "1824"},
      {{{"type", 1}, {"result", true}}, "a2" "66726573756c74" "f5" "6474797065" "01"},
      {{{"type", 80}, {"retVal", false}}, "a2" "6672657456616c" "f4" "6474797065" "1850"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> body;
    std::string error;
    ASSERT_TRUE(EncodeCborMessage(c.message, body, error)) << error;
    EXPECT_EQ(body, FromHex(c.hex)) << c.message;
  }
}

TEST(MessageCodec, FirstOfDuplicateKeysWins) {
  // {"a": 1, "a": [2, {"x": 3}], "b": {"a": 4, "a": 5}}
  const json got = Decode(FromHex("a3" "6161" "01" "6161" "8202a1617803" "6162" "a2616104616105"));
  EXPECT_EQ(got, json::parse(R"({"a":1,"b":{"a":4}})"));

  json text;
  std::string error;
  ASSERT_TRUE(ParseJsonMessage(R"({"k":"first","k":{"deep":[1]},"z":[{"q":1,"q":2}]})", text,
                               error));
  EXPECT_EQ(text, json::parse(R"({"k":"first","z":[{"q":1}]})"));
}

Bytes NestedArrays(std::size_t depth) {
  Bytes bytes(depth, 0x81);  // array of one element
  bytes.back() = 0x80;       // innermost is empty
  return bytes;
}

TEST(MessageCodec, DepthLimit) {
  bool ok = false;
  std::string error;
  Decode(NestedArrays(1024), &ok);
  EXPECT_TRUE(ok);
  const json refused = Decode(NestedArrays(1025), &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(refused.is_null());
  EXPECT_NE(error.find("1024"), std::string::npos) << error;

  json text;
  EXPECT_TRUE(ParseJsonMessage(std::string(1024, '[') + std::string(1024, ']'), text, error));
  EXPECT_FALSE(ParseJsonMessage(std::string(1025, '[') + std::string(1025, ']'), text, error));

  json deep = json::array();
  for (int i = 0; i < 1024; ++i) deep = json::array({deep});
  std::vector<std::uint8_t> body;
  EXPECT_FALSE(EncodeCborMessage(deep, body, error));  // 1025 levels
  EXPECT_TRUE(EncodeCborMessage(deep[0], body, error));
}

// `count` copies of `head`, then `inner`, then `count` copies of `tail`.
Bytes Wrapped(std::size_t count, std::uint8_t head, const Bytes& inner, const Bytes& tail = {}) {
  // Byte by byte: GCC 12 takes a range insert of an empty initializer list
  // for a read past its end (-Warray-bounds in Release).
  Bytes bytes(count, head);
  bytes.reserve(count + inner.size() + count * tail.size());
  for (const std::uint8_t b : inner) bytes.push_back(b);
  for (std::size_t i = 0; i < count; ++i) {
    for (const std::uint8_t b : tail) bytes.push_back(b);
  }
  return bytes;
}

// The reader recurses into tags and into indefinite-length strings without
// the builder seeing them: each tag counts as a level, and a string chunk
// must be a definite-length string of its own kind, so neither can take the
// stack, however deep the frame goes.
TEST(MessageCodec, TagsAndStringChunksNestWithinTheLimit) {
  const Bytes break_code = {0xff};
  const Bytes tagged_zero = {0xc6, 0x00};
  const struct {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"1024 tags", Wrapped(1024, 0xc6, {0x00}), true},
      {"1025 tags", Wrapped(1025, 0xc6, {0x00}), false},
      {"200,000 tags", Wrapped(200000, 0xc6, {0x00}), false},
      {"a tag inside 1023 arrays", Wrapped(1023, 0x81, tagged_zero), true},
      {"a tag inside 1024 arrays", Wrapped(1024, 0x81, tagged_zero), false},
      {"chunked text inside 1024 arrays", Wrapped(1024, 0x81, FromHex("7f6161626262ff")), true},
      {"text inside text", Wrapped(2, 0x7f, {0x61, 0x61}, break_code), false},
      {"1025 texts", Wrapped(1025, 0x7f, {}, break_code), false},
      {"200,000 texts", Wrapped(200000, 0x7f, {}, break_code), false},
      {"bytes inside bytes", Wrapped(2, 0x5f, {0x41, 0x00}, break_code), false},
      {"1025 byte strings", Wrapped(1025, 0x5f, {}, break_code), false},
      {"200,000 byte strings", Wrapped(200000, 0x5f, {}, break_code), false},
      {"byte chunk inside text", FromHex("7f4100ff"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = !c.ok;
    std::string error;
    const json got = Decode(c.bytes, &ok, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) continue;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(got.is_null());
  }
  // What stays allowed reads as before: the tags' content, the joined chunks.
  EXPECT_EQ(Decode(Wrapped(1024, 0xc6, {0x00})), 0);
  EXPECT_EQ(Decode(FromHex("5f4201024103ff")), json::binary({1, 2, 3}));
}

TEST(MessageCodec, RefusesMalformedInput) {
  const struct {
    const char* name;
    const char* hex;
  } cases[] = {
      {"empty", ""},
      {"truncated map", "a26161"},
      {"trailing bytes", "0000"},
      {"huge declared array", "9bffffffffffffffff00"},
      {"huge declared map", "bb0000000100000000"},
      {"huge declared text", "7b00000000ffffffff61"},
      {"huge declared bytes", "5b00000000ffffffff61"},
      {"break outside indefinite", "ff"},
      {"reserved additional info", "1c"},
      {"map key not text", "a10102"},
  };
  for (const auto& c : cases) {
    bool ok = true;
    std::string error;
    const json got = Decode(FromHex(c.hex), &ok, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(got.is_null()) << c.name;
  }
  json text;
  std::string error;
  EXPECT_FALSE(ParseJsonMessage("{\"a\":", text, error));
  EXPECT_FALSE(error.empty());
}

// Bodies written byte by byte after RFC 8949. The head of an item of major
// type `major` with a four-byte argument:
Bytes CountHead(std::uint8_t major, std::uint32_t argument) {
  return {static_cast<std::uint8_t>(major << 5 | 26), static_cast<std::uint8_t>(argument >> 24),
          static_cast<std::uint8_t>(argument >> 16), static_cast<std::uint8_t>(argument >> 8),
          static_cast<std::uint8_t>(argument)};
}

Bytes Repeated(Bytes head, const Bytes& item, std::size_t count, const Bytes& end = {}) {
  head.reserve(head.size() + item.size() * count + end.size());
  if (item.size() == 1) {
    head.insert(head.end(), count, item[0]);
  } else {
    for (std::size_t i = 0; i < count; ++i) head.insert(head.end(), item.begin(), item.end());
  }
  head.insert(head.end(), end.begin(), end.end());
  return head;
}

// A map of `count` members with distinct four-letter keys and null values.
Bytes MapOfNulls(std::uint32_t count) {
  Bytes body = CountHead(5, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    body.push_back(0x64);
    for (std::uint32_t n = i, k = 0; k < 4; ++k, n /= 26) body.push_back('a' + n % 26);
    body.push_back(0xf6);
  }
  return body;
}

// Arrays of n small integers (0 to 23, one byte each) and of n 16-bit values
// (three bytes each), with a declared count or open-ended.
Bytes SmallIntegers(std::uint32_t n, bool indefinite) {
  Bytes body = indefinite ? Bytes{0x9f} : CountHead(4, n);
  for (std::uint32_t i = 0; i < n; ++i) body.push_back(static_cast<std::uint8_t>(i % 24));
  if (indefinite) body.push_back(0xff);
  return body;
}

Bytes Samples16(std::uint32_t n) {
  Bytes body = CountHead(4, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint16_t>(1000 + i * 7);
    body.insert(body.end(), {0x19, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  return body;
}

// The same members holding empty maps.
Bytes MapOfEmptyMaps(std::uint32_t count) {
  Bytes body = MapOfNulls(count);
  std::replace(body.begin() + 5, body.end(), std::uint8_t{0xf6}, std::uint8_t{0xa0});
  return body;
}

// Many tiny items that each take a heap block must not build a value tens
// of times the frame's size, while arrays of numbers of any width, large
// texts and byte strings still decode.
TEST(MessageCodec, ValueCostStaysInProportionToTheFrame) {
  const Bytes kNull = {0xf6}, kEmptyArray = {0x80}, kEmptyText = {0x60}, kBreak = {0xff};
  const Bytes kDouble = {0xfb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0};  // 1.5
  const struct {
    const char* name;
    Bytes body;
    bool decodes;
  } cases[] = {
      {"1M empty arrays, indefinite", Repeated({0x9f}, kEmptyArray, 1000000, kBreak), false},
      {"2M empty texts", Repeated(CountHead(4, 2000000), kEmptyText, 2000000), false},
      {"300k members holding empty maps", MapOfEmptyMaps(300000), false},
      {"2M nulls", Repeated(CountHead(4, 2000000), kNull, 2000000), true},
      {"1M small integers", SmallIntegers(1000000, false), true},
      {"1M small integers, indefinite", SmallIntegers(1000000, true), true},
      {"500k 16-bit values", Samples16(500000), true},
      {"300k members", MapOfNulls(300000), true},
      {"8 MiB byte string", Repeated(CountHead(2, 8u << 20), {0x5a}, 8u << 20), true},
      {"8 MiB text", Repeated(CountHead(3, 8u << 20), {'x'}, 8u << 20), true},
      {"200k doubles", Repeated(CountHead(4, 200000), kDouble, 200000), true},
      {"20k nulls", Repeated(CountHead(4, 20000), kNull, 20000), true},
      {"5k members", MapOfNulls(5000), true},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.body.size(), kMaxFrameLength) << c.name;
    bool ok = !c.decodes;
    std::string error;
    const json got = Decode(c.body, &ok, &error);
    EXPECT_EQ(ok, c.decodes) << c.name << ": " << error;
    EXPECT_EQ(got.is_null(), !c.decodes) << c.name;
    if (!c.decodes) {
      EXPECT_NE(error.find("in memory"), std::string::npos) << c.name << ": " << error;
    }
  }
  const json samples = Decode(Samples16(500000));
  ASSERT_EQ(samples.size(), 500000u);
  EXPECT_EQ(samples[0], 1000);
  EXPECT_EQ(samples[499999], static_cast<std::uint16_t>(1000 + 499999 * 7));

  // A reassembled JSON text under the same rule.
  std::string text = "[[]";
  for (int i = 0; i < 1000000; ++i) text += ",[]";
  text += "]";
  json message;
  std::string error;
  EXPECT_FALSE(ParseJsonMessage(text, message, error));
  EXPECT_NE(error.find("in memory"), std::string::npos) << error;
  text = "[0";
  for (int i = 0; i < 2000000; ++i) text += ",0";
  text += "]";
  ASSERT_TRUE(ParseJsonMessage(text, message, error)) << error;
  EXPECT_EQ(message.size(), 2000001u);
  text.resize(2 + 2 * 20000);  // 20,001 zeros
  text += "]";
  ASSERT_TRUE(ParseJsonMessage(text, message, error)) << error;
  EXPECT_EQ(message.size(), 20001u);
}

// The JSON library's lexer ends its input at a NUL byte; a message text
// holding one is refused, not read up to it.
TEST(MessageCodec, JsonTextWithANulIsRefused) {
  using namespace std::string_literals;
  for (const std::string& text : {"{\"a\":1}\0{\"b\":"s, "[1]\0garbage"s, "{\"a\":1}\0"s,
                                  "\0"s, "{\"a\":\"x\0y\"}"s}) {
    json message = 5;
    std::string error;
    EXPECT_FALSE(ParseJsonMessage(text, message, error)) << CompactJson(message);
    EXPECT_TRUE(message.is_null());
    EXPECT_FALSE(error.empty());
  }
  json message;
  std::string error;
  ASSERT_TRUE(ParseJsonMessage("{\"a\":\"x\\u0000y\"}", message, error)) << error;
  EXPECT_EQ(message["a"], std::string("x\0y", 3));
}

TEST(MessageCodec, CompactJsonForLogs) {
  json message = {{"type", 2}, {"name", "x\"y"}, {"data", json::binary({0xfb, 0xff})}};
  EXPECT_EQ(CompactJson(message), R"({"data":"-_8","name":"x\"y","type":2})");
  EXPECT_EQ(CompactJson(json("\xff")), "\"\xEF\xBF\xBD\"");
}

// RFC 4648 section 10 vectors, in the URL alphabet without padding.
TEST(Base64Url, Rfc4648Vectors) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg"},         {"fo", "Zm8"},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases)
    EXPECT_EQ(Base64UrlEncode(std::vector<std::uint8_t>(c.in.begin(), c.in.end())), c.out);
  EXPECT_EQ(Base64UrlEncode({0xfb, 0xef, 0xff}), "--__");
}

}  // namespace
}  // namespace tessaly
