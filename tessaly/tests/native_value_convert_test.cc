// Conversion between JSON values and the add-in value record.

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaly/lib_exception.h"
#include "tessaly/native_value_convert.h"

namespace tessaly {
namespace {

using nlohmann::json;

// Frees through clearNative whatever toNative allocated for the record, also when a failed ASSERT
// leaves the test early.
struct Cleared {
  ~Cleared() { clearNative(v); }
  NativeValue v{};
};

TEST(ToNative, ScalarKinds) {
  struct Case {
    json in;
    std::uint16_t type;
    // The expected integer for kNativeI4 and 1 or 0 for kNativeBool; the other kinds do not look
    // at it.
    std::int32_t i32;
  } cases[] = {
      {nullptr, kNativeNull, 0},
      {true, kNativeBool, 1},
      {false, kNativeBool, 0},
      {7, kNativeI4, 7},
      {-2147483648LL, kNativeI4, INT32_MIN},
      {2147483647u, kNativeI4, INT32_MAX},
      {json::object(), kNativeEmpty, 0},
  };
  for (const Case& c : cases) {
    Cleared out;
    // A type that none of the cases expects, so a conversion that succeeded without setting the
    // type, for null or {} say, would show.
    out.v.type = 99;
    ASSERT_TRUE(toNative(c.in, out.v)) << c.in;
    EXPECT_EQ(out.v.type, c.type) << c.in;
    if (c.type == kNativeBool) {
      EXPECT_EQ(out.v.value.boolean, c.i32 == 1);
    }
    if (c.type == kNativeI4) {
      EXPECT_EQ(out.v.value.i32, c.i32);
    }
  }
  Cleared d;
  ASSERT_TRUE(toNative(2.5, d.v));
  EXPECT_EQ(d.v.type, kNativeR8);
  EXPECT_EQ(d.v.value.f64, 2.5);
}

// The month is one-based, as in the platform's JSON. Nothing is checked here, so the refusal cases
// can pass fields such as month 13 or INT32_MIN straight through to toNative.
json dateIn2000(std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                std::int64_t second) {
  return {{"date", {{"year", 2000}, {"month", month}, {"day", day}, {"hour", hour},
                    {"minute", minute}, {"second", second}}}};
}

TEST(ToNative, RefusedLeavesTheRecordAlone) {
  // Integers beyond 32 bits would be truncated; broken dates would be zeros.
  const json refused[] = {
      json(4294967297u),
      json(-2147483649LL),
      json(2147483648u),
      json::parse(R"({"date": {"year": 2001, "month": 3}})"),
      json::parse(R"({"date": {"year": 1899, "month": 3, "day": 1, "hour": 0, "minute": 0, "second": 0}})"),
      json::parse(R"({"date": {"year": "x", "month": 3, "day": 1, "hour": 0, "minute": 0, "second": 0}})"),
      json::parse(R"({"date": 5})"),
      // Fields out of range, down to those that overflow when shifted.
      dateIn2000(INT32_MIN, 1, 0, 0, 0), dateIn2000(0, 1, 0, 0, 0),
      dateIn2000(13, 1, 0, 0, 0), dateIn2000(1, 0, 0, 0, 0),
      dateIn2000(1, 32, 0, 0, 0), dateIn2000(1, 1, -1, 0, 0),
      dateIn2000(1, 1, 24, 0, 0), dateIn2000(1, 1, 0, 60, 0),
      dateIn2000(1, 1, 0, 0, 60), dateIn2000(1, 1, 0, 0, INT32_MIN),
      json::parse(R"({"binary": 5})"),
  };
  // 4294967297 is 2^32 + 1 and would come out as 1 if cut to 32 bits. The record starts as the
  // integer 42, so a conversion that wrote the type or part of a date before finding the bad field
  // would be caught.
  for (const json& in : refused) {
    NativeValue out{};
    out.type = kNativeI4;
    out.value.i32 = 42;
    EXPECT_THROW(toNative(in, out), conversion_error) << in;
    EXPECT_EQ(out.type, kNativeI4);
    EXPECT_EQ(out.value.i32, 42);
  }
  // Arrays are the softer refusal: toNative returns false instead of throwing, for an empty array
  // too, and the record still keeps its type.
  for (const json& in : {json::array({1}), json::parse("[]")}) {
    NativeValue out{};
    out.type = kNativeI4;
    EXPECT_FALSE(toNative(in, out));
    EXPECT_EQ(out.type, kNativeI4);
  }
  NativeValue out{};
  // A byte that cannot start a UTF-8 sequence throws from the text decoder, and the type must not
  // have been switched to text by then.
  EXPECT_THROW(toNative(std::string("\xff"), out), lib_exception);
  EXPECT_EQ(out.type, kNativeEmpty);
}

TEST(ToNative, TextsAndBlocks) {
  Cleared empty;
  ASSERT_TRUE(toNative(std::string(), empty.v));
  EXPECT_EQ(empty.v.type, kNativeWideText);
  EXPECT_EQ(empty.v.value.wide.length, 0u);
  // An empty text still gets a buffer holding just the terminator, so an add-in may read text[0]
  // without a null check. The COM side differs: toVariant gives a null BSTR for "".
  ASSERT_NE(empty.v.value.wide.text, nullptr);
  EXPECT_EQ(empty.v.value.wide.text[0], u'\0');

  // U+1F600 needs a surrogate pair: three units in all.
  Cleared text;
  ASSERT_TRUE(toNative("a\xf0\x9f\x98\x80", text.v));
  EXPECT_EQ(text.v.value.wide.length, 3u);
  // Building the string from the pointer alone reads up to the terminator, so this also checks
  // that one follows the three counted units.
  EXPECT_EQ(std::u16string(text.v.value.wide.text), u"a\U0001F600");

  Cleared bytes;
  // A bare binary value is accepted here, while toVariant returns false for one and takes bytes
  // only under a "binary" key.
  ASSERT_TRUE(toNative(json::binary({0, 1, 255}), bytes.v));
  EXPECT_EQ(bytes.v.type, kNativeBlob);
  ASSERT_EQ(bytes.v.value.block.length, 3u);
  EXPECT_EQ(bytes.v.value.block.bytes[2], 255);

  // A text under "binary" is taken as its bytes, not decoded.
  Cleared as_text;
  ASSERT_TRUE(toNative(json{{"binary", "AAEC"}}, as_text.v));
  ASSERT_EQ(as_text.v.value.block.length, 4u);
  EXPECT_EQ(std::memcmp(as_text.v.value.block.bytes, "AAEC", 4), 0);

  Cleared other;
  other.v.type = kNativeI4;
  // An object with neither "date" nor "binary" counts as converted but writes nothing, so the
  // earlier type stays. Only the empty object turns the record into kNativeEmpty.
  EXPECT_TRUE(toNative(json{{"x", 1}}, other.v));
  EXPECT_EQ(other.v.type, kNativeI4);
}

TEST(ToNative, DateFields) {
  Cleared out;
  ASSERT_TRUE(toNative(json::parse(R"({"date": {"year": 2001, "month": 3, "day": 1,
                                      "hour": 4, "minute": 5, "second": 6}})"),
                       out.v));
  EXPECT_EQ(out.v.type, kNativeDate);
  const CalendarRecord& c = out.v.value.date;
  const std::int32_t got[] = {c.second, c.minute, c.hour, c.day, c.month0, c.year1900, c.weekDay, c.yearDay, c.daylightSaving};
  // Month 3 is stored as 2 and year 2001 as 101. The last three fields stay 0 and are not worked
  // out: 2001-03-01 was a Thursday and day 59 of its year counted from 0.
  const std::int32_t want[] = {6, 5, 4, 1, 2, 101, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << i;

  // Every field at its upper end is still a date.
  Cleared last;
  // The year is at its lower end instead: 1900 is accepted, while 1899 is among the refused dates
  // above.
  ASSERT_TRUE(toNative(json::parse(R"({"date": {"year": 1900, "month": 12, "day": 31,
                                      "hour": 23, "minute": 59, "second": 59}})"),
                       last.v));
  const CalendarRecord& l = last.v.value.date;
  EXPECT_EQ(l.month0, 11);
  EXPECT_EQ(l.day, 31);
  EXPECT_EQ(l.hour, 23);
  EXPECT_EQ(l.second, 59);
}

TEST(FromNative, ByTypeCode) {
  NativeValue v{};
  json out;
  struct Case {
    std::uint16_t type;
    std::uint32_t bits;
    json want;
  } cases[] = {
      {kNativeEmpty, 0, json::object()}, {kNativeNull, 0, nullptr},
      {kNativeI4, 0xFFFFFFFFu, -1},      {kNativeI4Alt, 5, 5},
      {kNativeUI4, 0xFFFFFFFFu, 4294967295u}, {kNativeUI4Alt, 3, 3u},
      {kNativeBool, 1, true},
  };
  for (const Case& c : cases) {
    v = NativeValue{};
    v.type = c.type;
    // The bits go in through u32 and come out as the type code says: 0xFFFFFFFF reads as -1 for
    // kNativeI4 and as 4294967295 for kNativeUI4.
    v.value.u32 = c.bits;
    ASSERT_TRUE(fromNative(v, out));
    EXPECT_EQ(out, c.want) << c.type;
    // The JSON library compares numbers by value, so 3 equals 3u; the signedness of the result
    // needs a check of its own.
    EXPECT_EQ(out.is_number_unsigned(), c.want.is_number_unsigned()) << c.type;
  }
  v = NativeValue{};
  v.type = kNativeR4;
  // A kNativeR4 record carries its number in f64, not in a four-byte float, so fromNative has to
  // read the double for this type as well.
  v.value.f64 = 0.25;
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, 0.25);

  v = NativeValue{};
  v.type = 2;
  out = 17;
  EXPECT_FALSE(fromNative(v, out));
  EXPECT_EQ(out, 17);
}

TEST(FromNative, TextsDatesBlocks) {
  // Not a Cleared: the text and block pointers set below lead to local arrays, which clearNative
  // must not free.
  NativeValue v{};
  json out;
  char narrow[] = "ab\0cd";
  v.type = kNativeNarrowText;
  v.value.narrow.text = narrow;
  // The length counts the embedded NUL and what follows it, yet a narrow text ends at its first
  // NUL, so "cd" is lost.
  v.value.narrow.length = 5;
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, "ab");

  char16_t wide[] = u"xy\U0001F600";
  v = NativeValue{};
  v.type = kNativeWideText;
  v.value.wide.text = wide;
  v.value.wide.length = 4;
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, "xy\xf0\x9f\x98\x80");
  // The length decides, not the terminator: the buffer still holds "xy" and the pair, but 0 units
  // must give an empty text and not leave the previous result standing.
  v.value.wide.length = 0;
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, "");

  // The high surrogate is the last counted unit and has no partner. fromNative refuses such a
  // text, where Utf16ToUtf8 would put U+FFFD in its place.
  char16_t lone[] = {u'a', 0xD800, 0};
  v.value.wide.text = lone;
  v.value.wide.length = 2;
  out = 1;
  try {
    fromNative(v, out);
    ADD_FAILURE() << "a lone surrogate converted";
  } catch (const lib_exception& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-16");
    EXPECT_EQ(e.code(), 0);
  }
  EXPECT_EQ(out, 1);

  std::uint8_t bytes[] = {9, 8, 7};
  v = NativeValue{};
  v.type = kNativeBlob;
  v.value.block.bytes = bytes;
  v.value.block.length = 3;
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, json({{"binary", json::binary({9, 8, 7})}}));

  v = NativeValue{};
  v.type = kNativeDate;
  // The fields run from second up to year1900, so 2 and 101 stand for March 2001.
  v.value.date = CalendarRecord{6, 5, 4, 1, 2, 101, 0, 0, 0};
  ASSERT_TRUE(fromNative(v, out));
  EXPECT_EQ(out, json::parse(R"({"date": {"year": 2001, "month": 3, "day": 1,
                                 "hour": 4, "minute": 5, "second": 6}})"));
}

// An add-in's record whose fields leave their ranges is refused, as a
// platform date of those fields would be.
TEST(FromNative, DatesOutsideTheFieldRangesAreRefused) {
  // second, minute, hour, day, month0, year1900
  const CalendarRecord records[] = {{0, 0, 0, 1, 12, 101, 0, 0, 0}, {0, 0, 0, 1, -1, 101, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 101, 0, 0, 0},  {0, 0, 0, 32, 0, 101, 0, 0, 0},
                                    {0, 0, 24, 1, 0, 101, 0, 0, 0}, {0, 60, 0, 1, 0, 101, 0, 0, 0},
                                    {60, 0, 0, 1, 0, 101, 0, 0, 0},
                                    {0, 0, 0, 1, 0, 2147483647, 0, 0, 0}};
  // In the last record every field but the year is in range; adding 1900 to 2147483647 would
  // overflow 32 bits, so the year has to be checked before the sum is made.
  for (const CalendarRecord& c : records) {
    NativeValue v{};
    v.type = kNativeDate;
    v.value.date = c;
    json out = "kept";
    // An error, as a COM add-in's date out of range is, not a value missing.
    EXPECT_THROW(fromNative(v, out), conversion_error)
        << c.year1900 << " " << c.month0 << " " << c.day << " " << c.hour << " " << c.minute << " " << c.second;
    EXPECT_EQ(out, "kept");
  }
}

TEST(RoundTrip, JsonThroughTheRecordAndBack) {
  const json values[] = {nullptr, true, 12, -12, 0.5, "h\xc3\xa9", json::object(),
                         json({{"binary", json::binary({1, 2})}}),
                         json::parse(R"({"date": {"year": 1999, "month": 12, "day": 31,
                                         "hour": 23, "minute": 59, "second": 58}})")};
  // The block is listed in its {"binary": ...} form because fromNative returns that form; a bare
  // binary value would come back wrapped and not compare equal.
  for (const json& in : values) {
    Cleared rec;
    ASSERT_TRUE(toNative(in, rec.v)) << in;
    json back;
    ASSERT_TRUE(fromNative(rec.v, back)) << in;
    EXPECT_EQ(back, in);
  }
}

TEST(ClearNative, FreesAndStopsOnCycles) {
  NativeValue text{};
  ASSERT_TRUE(toNative("abc", text));
  clearNative(text);
  EXPECT_EQ(text.value.wide.text, nullptr);
  EXPECT_EQ(text.value.wide.length, 0u);

  // Two records pointing at each other, and one at itself.
  NativeValue a{}, b{}, self{};
  a.type = kNativeRef;
  a.value.ref = &b;
  b.type = kNativeRef;
  b.value.ref = &a;
  self.type = kNativeRef;
  self.value.ref = &self;
  // There is nothing to compare afterwards: the check is that both calls return. Following a to b
  // and back to a without a stop would never end.
  clearNative(a);
  clearNative(self);

  NativeValue blob{};
  ASSERT_TRUE(toNative(json::binary({1}), blob));
  NativeValue ref{};
  ref.type = kNativeRef;
  ref.value.ref = &blob;
  // Clearing a reference goes through to its target, so blob loses its bytes here although only
  // ref was passed. Both records are locals, so only the contents may be freed.
  clearNative(ref);
  EXPECT_EQ(blob.value.block.bytes, nullptr);
}

TEST(Arrays, StopAtTheShorterAndMarkUnconvertible) {
  std::vector<NativeValue> records(2);
  // Two records for three values: the 3 is dropped without an error.
  arrayToNative(json::array({1, "x", 3}), records);
  EXPECT_EQ(records[0].type, kNativeI4);
  EXPECT_EQ(records[1].type, kNativeWideText);
  records.push_back(NativeValue{});
  records[2].type = 2;  // no JSON form
  json out;
  nativeToArray(records.data(), records.size(), out);
  // The record without a JSON form becomes {} instead of being skipped, so the positions of the
  // other elements still match.
  EXPECT_EQ(out, json::array({1, "x", json::object()}));
  // The vector does not free what its records hold; the text "x" is released here.
  for (NativeValue& v : records) clearNative(v);
  EXPECT_EQ(copyArray(json::array({1})), json::array({1}));
  // Anything but an array is an error, not an empty copy.
  EXPECT_THROW(copyArray(1), conversion_error);
}

TEST(TextConversion, ErrorsAndUnchangedOutput) {
  // The decoder's own texts: a bad lead byte, a sequence cut short, a
  // surrogate encoded in UTF-8.
  const std::pair<const char*, const char*> bad[] = {
      {"\xff", "Invalid UTF-8"}, {"a\xc3", "Not enough space"}, {"\xed\xa0\x80", "Invalid code point"}};
  for (const auto& [in, text] : bad) {
    std::u16string wide = u"keep";
    try {
      utf8ToUtf16(in, wide);
      ADD_FAILURE() << in;
    } catch (const lib_exception& e) {
      EXPECT_STREQ(e.what(), text);
      EXPECT_EQ(e.code(), 0);
    }
    EXPECT_EQ(wide, u"keep");
  }
  std::string narrow = "keep";
  // A null text, a length of 0 and a negative length each leave the output as it was; -1 does not
  // mean "up to the terminator".
  utf16ToUtf8(nullptr, 3, narrow);
  utf16ToUtf8(u"ab", 0, narrow);
  utf16ToUtf8(u"ab", -1, narrow);
  EXPECT_EQ(narrow, "keep");
  ansiToUtf8(nullptr, narrow);
  EXPECT_EQ(narrow, "keep");
}

}  // namespace
}  // namespace tessaly
