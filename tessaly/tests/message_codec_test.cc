#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/base64.h"
#include "tessaly/message_codec.h"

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

// Appendix A of RFC 8949: encoded item and its JSON reading.
TEST(MessageCodec, DecodesRfc8949Vectors) {
  const struct {
    const char* hex;
    const char* json_text;
  } cases[] = {
      {"00", "0"},
      {"17", "23"},
      {"1818", "24"},
      {"1903e8", "1000"},
      {"1a000f4240", "1000000"},
      {"1b000000e8d4a51000", "1000000000000"},
      {"1bffffffffffffffff", "18446744073709551615"},
      {"20", "-1"},
      {"3863", "-100"},
      {"3903e7", "-1000"},
      {"f90000", "0.0"},
      {"f93c00", "1.0"},
      {"fb3ff199999999999a", "1.1"},
      {"f93e00", "1.5"},
      {"f97bff", "65504.0"},
      {"fa47c35000", "100000.0"},
      {"fb7e37e43c8800759c", "1.0e+300"},
      {"f9c400", "-4.0"},
      {"f4", "false"},
      {"f5", "true"},
      {"f6", "null"},
      {"60", "\"\""},
      {"6449455446", "\"IETF\""},
      {"62225c", "\"\\\"\\\\\""},
      {"62c3bc", "\"\\u00fc\""},
      {"63e6b0b4", "\"\\u6c34\""},
      {"80", "[]"},
      {"8301820203820405", "[1,[2,3],[4,5]]"},
      {"a0", "{}"},
      {"a26161016162820203", "{\"a\":1,\"b\":[2,3]}"},
      {"826161a161626163", "[\"a\",{\"b\":\"c\"}]"},
      {"7f657374726561646d696e67ff", "\"streaming\""},
      {"9f018202039f0405ffff", "[1,[2,3],[4,5]]"},
      {"bf61610161629f0203ffff", "{\"a\":1,\"b\":[2,3]}"},
      {"bf6346756ef563416d7421ff", "{\"Fun\":true,\"Amt\":-2}"},
      {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", "\"http://www.example.com\""},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const json got = Decode(FromHex(c.hex), &ok);
    EXPECT_TRUE(ok) << c.hex;
    EXPECT_EQ(got, json::parse(c.json_text)) << c.hex;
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

// Many tiny items must not build a value tens of times the frame's size,
// while large texts, byte strings and numbers still decode.
TEST(MessageCodec, ValueCostStaysInProportionToTheFrame) {
  const Bytes kNull = {0xf6}, kEmptyArray = {0x80}, kBreak = {0xff};
  const Bytes kDouble = {0xfb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0};  // 1.5
  const struct {
    const char* name;
    Bytes body;
    bool decodes;
  } cases[] = {
      {"2M nulls", Repeated(CountHead(4, 2000000), kNull, 2000000), false},
      {"1M empty arrays, indefinite", Repeated({0x9f}, kEmptyArray, 1000000, kBreak), false},
      {"300k members", MapOfNulls(300000), false},
      {"8 MiB byte string", Repeated(CountHead(2, 8u << 20), {0x5a}, 8u << 20), true},
      {"8 MiB text", Repeated(CountHead(3, 8u << 20), {'x'}, 8u << 20), true},
      {"200k doubles", Repeated(CountHead(4, 200000), kDouble, 200000), true},
      {"20k nulls", Repeated(CountHead(4, 20000), kNull, 20000), true},
      {"5k members", MapOfNulls(5000), true},
  };
  for (const auto& c : cases) {
    bool ok = !c.decodes;
    std::string error;
    const json got = Decode(c.body, &ok, &error);
    EXPECT_EQ(ok, c.decodes) << c.name << ": " << error;
    EXPECT_EQ(got.is_null(), !c.decodes) << c.name;
    if (!c.decodes) {
      EXPECT_NE(error.find("in memory"), std::string::npos) << c.name << ": " << error;
    }
  }
  // A reassembled JSON text under the same rule.
  std::string text = "[0";
  for (int i = 0; i < 2000000; ++i) text += ",0";
  text += "]";
  json message;
  std::string error;
  EXPECT_FALSE(ParseJsonMessage(text, message, error));
  EXPECT_NE(error.find("in memory"), std::string::npos) << error;
  text.resize(2 + 2 * 20000);  // 20,001 zeros
  text += "]";
  ASSERT_TRUE(ParseJsonMessage(text, message, error)) << error;
  EXPECT_EQ(message.size(), 20001u);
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
