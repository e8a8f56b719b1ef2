// JSON values to and from the automation values of COM add-ins. Dates are
// read in UTC here; their automation values come from
// tools/platform/automation_dates.py.

#include "tessaly/variant_convert.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaly/lib_exception.h"

namespace tessaly {
namespace {

using nlohmann::json;

// Dates are converted in the process's local time zone, so each test starts in UTC and the
// caller's TZ is put back afterwards. tzset has to follow each change for the C library to take it
// up. A test may therefore set another zone itself without affecting the next one.
class VariantConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz != nullptr ? tz : "";
    // Kept apart from the text because an unset TZ and an empty one are different settings, and
    // TearDown has to restore the right one.
    hadTz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      ::setenv("TZ", savedTz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

// VariantInit comes first so that the value is VT_EMPTY before a conversion; the refusal tests
// rely on that, and VariantClear needs a valid type even if nothing was written.
struct Held {
  Held() { VariantInit(&v); }
  ~Held() { VariantClear(&v); }
  VARIANT v;
};

// Takes fields out of range as they are, so the same helper builds the dates that must be refused.
json dateJson(int y, int mo, int d, int h, int mi, int s) {
  return {{"date", {{"year", y}, {"month", mo}, {"day", d}, {"hour", h}, {"minute", mi}, {"second", s}}}};
}

TEST_F(VariantConvert, JsonToVariant) {
  struct Case {
    json value;
    VARTYPE vt;
    std::int64_t integer;
    double real;
  } cases[] = {
      {nullptr, VT_NULL, 0, 0},
      {true, VT_I4, 1, 0},
      {false, VT_I4, 0, 0},
      {-5, VT_I4, -5, 0},
      {2147483647u, VT_I4, 2147483647, 0},
      {-2147483648ll, VT_I4, -2147483648ll, 0},
      {1.5, VT_R8, 0, 1.5},
      {json::object(), VT_EMPTY, 0, 0},
      // 2001-03-01 and 2000-02-29 13:14:15 as automation dates.
      {dateJson(2001, 3, 1, 0, 0, 0), VT_DATE, 0, 36951},
      {dateJson(2000, 2, 29, 13, 14, 15), VT_DATE, 0, 36585.551562499997},
  };
  for (const Case& c : cases) {
    Held out;
    ASSERT_TRUE(toVariant(c.value, out.v)) << c.value;
    EXPECT_EQ(out.v.vt, c.vt) << c.value;
    // JSON booleans arrive here as VT_I4 with 1 or 0, not as VT_BOOL, although fromVariant does
    // turn VT_BOOL into a JSON boolean.
    if (c.vt == VT_I4) {
      EXPECT_EQ(out.v.lVal, c.integer) << c.value;
    }
    if (c.vt == VT_R8 || c.vt == VT_DATE) {
      // 13:14:15 is 47655 of 86400 seconds, the fraction 0.5515625. The tolerance of 1e-9 days is
      // under a tenth of a millisecond, so it absorbs rounding but not a wrong second.
      EXPECT_NEAR(out.v.dblVal, c.real, 1e-9) << c.value;
    }
  }
}

TEST_F(VariantConvert, TextsAndBinary) {
  Held text;
  ASSERT_TRUE(toVariant("h\u00e9llo \U0001F600", text.v));
  ASSERT_EQ(text.v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(text.v.bstrVal, SysStringLen(text.v.bstrVal)), u"h\u00e9llo \U0001F600");
  Held empty;
  ASSERT_TRUE(toVariant("", empty.v));
  EXPECT_EQ(empty.v.vt, VT_BSTR);
  // An empty text is a null BSTR, which COM treats as a string of length 0.
  EXPECT_EQ(empty.v.bstrVal, nullptr);

  Held blob;
  ASSERT_TRUE(toVariant(json{{"binary", json::binary({1, 2, 3})}}, blob.v));
  ASSERT_EQ(blob.v.vt, VT_BLOB);
  ASSERT_EQ(blob.v.blob.cbSize, 3u);
  EXPECT_EQ(blob.v.blob.pBlobData[2], 3);
  // A text under "binary" gives its bytes as they stand.
  Held textBlob;
  ASSERT_TRUE(toVariant(json{{"binary", "QUJD"}}, textBlob.v));
  ASSERT_EQ(textBlob.v.blob.cbSize, 4u);
  EXPECT_EQ(textBlob.v.blob.pBlobData[0], 'Q');
}

TEST_F(VariantConvert, RefusedJsonLeavesTheOutputAlone) {
  const json unchanged[] = {json::array({1}), json::binary({1}), json{{"other", 1}}};
  for (const json& value : unchanged) {
    Held out;
    out.v.vt = VT_I4;
    out.v.lVal = 77;
    const bool ok = toVariant(value, out.v);
    // The array and the bare binary value return false. The object with an unknown key returns
    // true, yet it too leaves the output untouched.
    EXPECT_EQ(ok, value.is_object()) << value;
    EXPECT_EQ(out.v.vt, VT_I4) << value;
    EXPECT_EQ(out.v.lVal, 77) << value;
  }
  struct Failing {
    json value;
    // 1 goes with values that do not fit or lack the expected shape, such as a date without its
    // time fields; E_FAIL goes with complete dates that lie before 1970 or have a field out of
    // range.
    std::int32_t code;
  } failing[] = {
      {4294967297u, 1},  // does not fit 32 bits: refused, not cut to 1
      {-2147483649ll, 1},
      {json{{"date", {{"year", 2001}, {"month", 3}, {"day", 1}}}}, 1},
      {dateJson(1969, 12, 31, 23, 59, 59), E_FAIL},
      {dateJson(2001, 13, 1, 0, 0, 0), E_FAIL},
      {dateJson(2001, 1, 32, 0, 0, 0), E_FAIL},
      {dateJson(2001, 1, 1, 24, 0, 0), E_FAIL},
      {dateJson(2001, 1, 1, 0, 60, 0), E_FAIL},
      {json{{"binary", 5}}, 1},
  };
  for (const Failing& f : failing) {
    Held out;
    try {
      toVariant(f.value, out.v);
      ADD_FAILURE() << f.value;
    } catch (const lib_exception& e) {
      EXPECT_EQ(e.code(), f.code) << f.value;
    }
    EXPECT_EQ(out.v.vt, VT_EMPTY) << f.value;
  }
  Held bad;
  EXPECT_THROW(toVariant("\xff", bad.v), lib_exception);
}

TEST_F(VariantConvert, VariantToJson) {
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_I4;
  target.lVal = 9;
  struct Case {
    VARIANT v;
    json expected;
  };
  // Copies the VARIANT by value, which works because none of these cases owns memory; the
  // VT_VARIANT case only points at target, which outlives the table.
  auto make = [](VARTYPE vt, auto setter) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    setter(v);
    return v;
  };
  const Case cases[] = {
      {make(VT_EMPTY, [](VARIANT&) {}), json::object()},
      {make(VT_NULL, [](VARIANT&) {}), nullptr},
      {make(VT_I4, [](VARIANT& v) { v.lVal = -7; }), -7},
      {make(VT_R4, [](VARIANT& v) { v.fltVal = 0.25f; }), 0.25},
      {make(VT_R8, [](VARIANT& v) { v.dblVal = -1.5; }), -1.5},
      {make(VT_I1, [](VARIANT& v) { v.cVal = -3; }), -3},
      {make(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), 4000000000u},
      {make(VT_I8, [](VARIANT& v) { v.llVal = -9000000000ll; }), -9000000000ll},
      {make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), true},
      {make(VT_BOOL, [](VARIANT& v) { v.boolVal = 0; }), false},
      {make(VT_VARIANT, [&](VARIANT& v) { v.pvarVal = &target; }), 9},
      {make(VT_DATE, [](VARIANT& v) { v.date = 36951.5; }), dateJson(2001, 3, 1, 12, 0, 0)},
      // Before 1900: the point in time 0.
      {make(VT_DATE, [](VARIANT& v) { v.date = -1.25; }), dateJson(1970, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    json out = "unset";
    ASSERT_TRUE(fromVariant(c.v, out)) << c.v.vt;
    EXPECT_EQ(out, c.expected) << c.v.vt;
  }
}

TEST_F(VariantConvert, UnconvertibleVariants) {
  json out = "kept";
  VARIANT v;
  VariantInit(&v);
  // VT_BLOB is among them: toVariant produces blobs, but fromVariant does not read them back.
  for (VARTYPE vt : {VT_I2, VT_UI1, VT_ERROR, VT_BLOB, VT_UNKNOWN}) {
    v.vt = vt;
    EXPECT_FALSE(fromVariant(v, out)) << vt;
  }
  // A value that points at itself is refused, not followed for ever.
  v.vt = VT_VARIANT;
  // The self-reference and the null pointer are both answered with false and not with an
  // exception.
  v.pvarVal = &v;
  EXPECT_FALSE(fromVariant(v, out));
  v.pvarVal = nullptr;
  EXPECT_FALSE(fromVariant(v, out));
  EXPECT_EQ(out, "kept");

  v.vt = VT_DATE;
  // 1968, and days far beyond what 64 bits hold.
  for (const DATE date : {25000.0, 1e19, -1e300}) {
    v.date = date;
    try {
      fromVariant(v, out);
      ADD_FAILURE() << date;
    } catch (const lib_exception& e) {
      EXPECT_EQ(e.code(), E_FAIL) << date;
    }
  }
  const char16_t lone[] = {u'a', 0xD800};
  Held text;
  text.v.vt = VT_BSTR;
  // The length is passed explicitly because the array has no terminator; the surrogate is its last
  // unit.
  text.v.bstrVal = SysAllocStringLen(lone, 2);
  try {
    fromVariant(text.v, out);
    ADD_FAILURE();
  } catch (const lib_exception& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-16");
  }
  EXPECT_EQ(out, "kept");
}

TEST_F(VariantConvert, ArraysRoundTripElementByElement) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  const json values = json::array({5, "five", nullptr, "ignored: no room"});
  // Four values for three slots: the last one is dropped without an error.
  arrayToSafeArray(values, array);
  json back;
  safeArrayToArray(array, back);
  EXPECT_EQ(back, json::array({5, "five", nullptr}));

  // An element that does not convert comes back as {}.
  const std::int32_t one = 1;
  VARIANT i2;
  VariantInit(&i2);
  i2.vt = VT_I2;
  i2.iVal = 3;
  // Replaces "five" with a VT_I2, a type fromVariant does not convert.
  SafeArrayPutElement(array, &one, &i2);
  // back still holds the earlier result, so this also shows that the array is replaced and not
  // appended to.
  safeArrayToArray(array, back);
  EXPECT_EQ(back, json::array({5, json::object(), nullptr}));
  SafeArrayDestroy(array);

  SAFEARRAY* short_array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  // With no values to store, the slot keeps the VT_EMPTY it was created with and reads back as {}.
  arrayToSafeArray(json::array(), short_array);
  safeArrayToArray(short_array, back);
  EXPECT_EQ(back, json::array({json::object()}));
  SafeArrayDestroy(short_array);
}

// 1970-01-01 08:59:59 in Tokyo is the point in time -1; JST-9 is Tokyo's
// offset without the zone files.
TEST_F(VariantConvert, TheSecondBeforeTheEpochIsADate) {
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // Automation dates: 25569 is 1970-01-01; the fraction is the time of day.
  const struct {
    int hour, minute, second;
    double date;
  } cases[] = {
      {8, 59, 58, 25569 + 32398.0 / 86400},
      {8, 59, 59, 25569 + 32399.0 / 86400},
      {9, 0, 0, 25569 + 32400.0 / 86400},
  };
  // Nine hours are 32400 seconds, so the cases are the points in time -2, -1 and 0. mktime returns
  // -1 both for the middle one and for a failure, so that result alone must not be taken as an
  // error.
  for (const auto& c : cases) {
    const json date = dateJson(1970, 1, 1, c.hour, c.minute, c.second);
    Held out;
    ASSERT_TRUE(toVariant(date, out.v)) << date;
    ASSERT_EQ(out.v.vt, VT_DATE);
    EXPECT_NEAR(out.v.date, c.date, 1e-9) << date;
    json back;
    ASSERT_TRUE(fromVariant(out.v, back));
    EXPECT_EQ(back, date);
  }
}

// An array record whose indices run past INT32_MAX, as an add-in could hand
// over one it filled in itself.
TEST_F(VariantConvert, ArraysWhoseIndicesLeave32BitsAreRefused) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  arrayToSafeArray(json::array({10, 11, 12}), array);
  // The three elements would now have the indices INT32_MAX to INT32_MAX + 2, and the last two do
  // not fit.
  array->rgsabound[0].lLbound = INT32_MAX;
  json back = "kept";
  EXPECT_THROW(safeArrayToArray(array, back), conversion_error);
  EXPECT_EQ(back, "kept");
  EXPECT_THROW(arrayToSafeArray(json::array({1, 2, 3}), array), conversion_error);
  // With the true bound back, the old elements show that the refused write stored nothing, not
  // even at the first index, which did fit.
  array->rgsabound[0].lLbound = 0;
  safeArrayToArray(array, back);
  EXPECT_EQ(back, json::array({10, 11, 12}));
  SafeArrayDestroy(array);

  // Up to the last index there is: every element kept.
  SAFEARRAY* high = SafeArrayCreateVector(VT_VARIANT, INT32_MAX - 2, 3);
  ASSERT_NE(high, nullptr);
  // The indices end exactly at INT32_MAX, so a 32-bit index stepped once more after the last
  // element would overflow.
  arrayToSafeArray(json::array({10, 11, 12}), high);
  safeArrayToArray(high, back);
  EXPECT_EQ(back, json::array({10, 11, 12}));
  SafeArrayDestroy(high);
}

}  // namespace
}  // namespace tessaly
