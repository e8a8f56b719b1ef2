/*
 * Exercises the automation value types: length-carrying strings, conversion between variant types,
 * ownership on copy and clear, and one-dimensional safe arrays. The conversion tests run tables of
 * a source, a target type and the expected result, concentrating on the edges of the integer
 * ranges. The ownership tests destroy the original and then read the copy, or watch a reference
 * count, so a shallow copy would show. Values that own a string, reference or array are released
 * by hand throughout.
 */
#include "platform/com/com_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/com/com_safearray.h"
#include "platform/com/com_unknown.h"

namespace {

// Takes the length from the BSTR instead of looking for a terminator, so text behind an embedded
// NUL is kept.
std::u16string textOf(BSTR b) { return std::u16string(b, SysStringLen(b)); }

// Only counts and never frees itself, so it can live on the stack. The initial 1 stands for the
// test's own reference.
class CountedUnknown : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++count; }
  std::uint32_t Release() override { return --count; }
  std::uint32_t count = 1;
};

TEST(Bstr, CarriesItsLengthIncludingEmbeddedNuls) {
  const char16_t units[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(units, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  // A terminator follows the three counted units but is not part of the length.
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(textOf(b), std::u16string(units, 3));
  SysFreeString(b);

  BSTR c = SysAllocString(u"x\u00e9\U0001F600");
  // The last character lies outside the 16-bit range and takes a surrogate pair, so three
  // characters make 1 + 1 + 2 = 4 units.
  EXPECT_EQ(SysStringLen(c), 4u);
  SysFreeString(c);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // This length comes to 0xFFFFFFFE bytes, which leaves no room within 32 bits for the length
  // prefix and terminator.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
}

// The returned VARIANT owns the new BSTR. Copying the struct copies just the pointer, so exactly
// one of the copies may be cleared.
VARIANT text(const char16_t* t) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(t);
  return v;
}

TEST(VariantChangeType, TextsAndNumbersToIntegers) {
  struct Case {
    const char16_t* text;
    VARTYPE to;
    HRESULT hr;
    std::int64_t value;
  };
  const Case cases[] = {
      {u"12", VT_I2, S_OK, 12},
      {u"  -7 ", VT_I4, S_OK, -7},
      {u"2.5", VT_I4, S_OK, 2},  // half to even
      {u"3.5", VT_I4, S_OK, 4},
      {u"32767", VT_I2, S_OK, 32767},
      {u"32768", VT_I2, DISP_E_OVERFLOW, 0},
      {u"-32769", VT_I2, DISP_E_OVERFLOW, 0},
      {u"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
      {u"twelve", VT_I2, DISP_E_TYPEMISMATCH, 0},
      {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"inf", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"\uff11", VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    VARIANT src = text(c.text);
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.hr) << std::string(c.text, c.text + 3);
    if (c.hr == S_OK) {
      EXPECT_EQ(dst.vt, c.to);
      // The result is read through the union member that belongs to the target type.
      EXPECT_EQ(c.to == VT_I2 ? dst.iVal : dst.lVal, c.value);
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY);
    }
    VariantClear(&src);
    VariantClear(&dst);
  }
}

// 64-bit integers convert as integers, never through a double: texts,
// integers of the other signedness and doubles at the very ends of each
// range. Doubles beyond a range are refused, not cast.
TEST(VariantChangeType, SixtyFourBitValuesStayExact) {
  constexpr std::int64_t kMin = INT64_MIN;
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::uint64_t kUMax = UINT64_MAX;
  // The smallest positive integer a double cannot hold: a detour through one would give
  // 9007199254740992.
  constexpr std::uint64_t k2p53plus1 = 9007199254740993u;
  // Sets the tag and lets the callback fill the matching union member, so the two stay together
  // for each source type.
  const auto holding = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  };
  const auto i8 = [&](std::int64_t x) { return holding(VT_I8, [x](VARIANT& v) { v.llVal = x; }); };
  const auto ui8 = [&](std::uint64_t x) { return holding(VT_UI8, [x](VARIANT& v) { v.ullVal = x; }); };
  const auto r8 = [&](double x) { return holding(VT_R8, [x](VARIANT& v) { v.dblVal = x; }); };
  struct Case {
    const char* name;
    VARIANT src;
    VARTYPE to;
    HRESULT hr;
    std::uint64_t bits;  // the result's 64 bits
  };
  // Near 2^64 doubles lie 2048 apart, so 18446744073709549568 is the largest one that still fits
  // VT_UI8. Likewise -2^63 - 2048 is the first double below the VT_I8 range. -0.4 is accepted as
  // unsigned because it rounds to 0 before the range matters.
  const Case cases[] = {
      {"text max", text(u"9223372036854775807"), VT_I8, S_OK, static_cast<std::uint64_t>(kMax)},
      {"text min", text(u" -9223372036854775808"), VT_I8, S_OK, static_cast<std::uint64_t>(kMin)},
      {"text 2^63", text(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, 0},
      {"text 2^63 unsigned", text(u"9223372036854775808"), VT_UI8, S_OK, 9223372036854775808u},
      {"text 2^53+1", text(u"9007199254740993"), VT_I8, S_OK, k2p53plus1},
      {"text unsigned max", text(u"+18446744073709551615 "), VT_UI8, S_OK, kUMax},
      {"text 2^64", text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, 0},
      {"text -1 unsigned", text(u"-1"), VT_UI8, DISP_E_OVERFLOW, 0},
      {"text below min", text(u"-9223372036854775809"), VT_I8, DISP_E_OVERFLOW, 0},
      {"I8 2^53+1 unsigned", i8(static_cast<std::int64_t>(k2p53plus1)), VT_UI8, S_OK, k2p53plus1},
      {"I8 max unsigned", i8(kMax), VT_UI8, S_OK, static_cast<std::uint64_t>(kMax)},
      {"I8 -1 unsigned", i8(-1), VT_UI8, DISP_E_OVERFLOW, 0},
      {"I8 -1 UI4", i8(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {"I8 2^31 I4", i8(2147483648), VT_I4, DISP_E_OVERFLOW, 0},
      {"UI8 2^53+1 signed", ui8(k2p53plus1), VT_I8, S_OK, k2p53plus1},
      {"UI8 2^63 signed", ui8(9223372036854775808u), VT_I8, DISP_E_OVERFLOW, 0},
      {"UI8 max I4", ui8(kUMax), VT_I4, DISP_E_OVERFLOW, 0},
      {"R8 2^64", r8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, 0},
      {"R8 below 2^64", r8(18446744073709549568.0), VT_UI8, S_OK, 18446744073709549568u},
      {"R8 2^63", r8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, 0},
      {"R8 -2^63", r8(-9223372036854775808.0), VT_I8, S_OK, static_cast<std::uint64_t>(kMin)},
      {"R8 -2^63 - 2048", r8(-9223372036854777856.0), VT_I8, DISP_E_OVERFLOW, 0},
      {"R8 -0.4 unsigned", r8(-0.4), VT_UI8, S_OK, 0},
      {"R8 -1 unsigned", r8(-1.0), VT_UI8, DISP_E_OVERFLOW, 0},
      {"R8 NaN", r8(std::nan("")), VT_I8, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    // A plain struct copy that shares the table entry's BSTR. Clearing src below frees that
    // string, so an entry must not be used again after its turn.
    VARIANT src = c.src;
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.hr) << c.name;
    if (c.hr == S_OK) {
      EXPECT_EQ(dst.vt, c.to) << c.name;
      // Signed results are compared by bit pattern, so the VT_I8 minimum appears as 2^63.
      EXPECT_EQ(c.to == VT_I8 ? static_cast<std::uint64_t>(dst.llVal) : dst.ullVal, c.bits)
          << c.name;
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY) << c.name;
    }
    VariantClear(&src);
    VariantClear(&dst);
  }
  // Toward a double an integer rounds as a double does.
  VARIANT v = i8(static_cast<std::int64_t>(k2p53plus1));
  // 9007199254740993 lies halfway between the doubles ending in 992 and 994, and the tie goes to
  // the even one, 992.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK);
  EXPECT_EQ(v.dblVal, 9007199254740992.0);
  v = ui8(kUMax);
  // All twenty digits must survive; a conversion by way of a double would already have rounded the
  // value up to 2^64.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(textOf(v.bstrVal), u"18446744073709551615");
  VariantClear(&v);
}

// One variant is converted in place again and again, each step starting from the previous result:
// double, integer, text, boolean, integer.
TEST(VariantChangeType, InPlaceNumbersBooleansAndText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = -40000.0;
  // -40000 is below the VT_I2 minimum of -32768. Source and destination are the same here, so a
  // failure must leave the original value intact for the next step.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I2), DISP_E_OVERFLOW);
  EXPECT_EQ(v.vt, VT_R8);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.lVal, -40000);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(textOf(v.bstrVal), u"-40000");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BOOL), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  // VARIANT_TRUE is -1, with all bits set, and the conversion passes that number on instead of 1.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
  EXPECT_EQ(v.iVal, -1);
  VARIANT empty;
  VariantInit(&empty);
  ASSERT_EQ(VariantChangeType(&v, &empty, 0, VT_I4), S_OK);
  EXPECT_EQ(v.lVal, 0);
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  // VT_EMPTY converts to 0 as shown above, but VT_NULL has no numeric value and is refused.
  EXPECT_EQ(VariantChangeType(&v, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(Variant, CopyAndClearOwnTheirReferences) {
  CountedUnknown unknown;
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_UNKNOWN;
  a.punkVal = &unknown;
  // This reference belongs to a, which releases it when cleared. The copy adds another, so the
  // count reaches 3 with the test's own.
  unknown.AddRef();
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(unknown.count, 3u);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(unknown.count, 1u);
  EXPECT_EQ(b.vt, VT_EMPTY);

  // A by-reference value points at storage it does not own.
  std::int32_t target = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  ASSERT_EQ(VariantCopy(&b, &ref), S_OK);
  EXPECT_EQ(b.plVal, &target);
  VariantClear(&b);

  VARIANT s = text(u"deep");
  ASSERT_EQ(VariantCopy(&b, &s), S_OK);
  EXPECT_NE(b.bstrVal, s.bstrVal);
  // Freeing the source first shows that b has its own string and not a second pointer to the same
  // one.
  VariantClear(&s);
  EXPECT_EQ(textOf(b.bstrVal), u"deep");
  VariantClear(&b);
  EXPECT_EQ(VariantClear(nullptr), E_POINTER);
}

TEST(SafeArray, ElementsAreCopiedInAndOutAndBoundsChecked) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(array, nullptr);
  std::int32_t upper = 0, lower = 9;
  ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(lower, 0);
  // Dimensions are numbered from 1 and a vector has just one, so 2 is out of range.
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

  VARIANT s = text(u"in");
  const std::int32_t one = 1;
  // The array stores its own copy, so s still belongs to the test and is cleared right away.
  ASSERT_EQ(SafeArrayPutElement(array, &one, &s), S_OK);
  VariantClear(&s);
  VARIANT out;
  // out is not initialised here: the call overwrites it without releasing earlier contents. For
  // the same reason a filled out has to be cleared before it is used again.
  ASSERT_EQ(SafeArrayGetElement(array, &one, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(textOf(out.bstrVal), u"in");
  VariantClear(&out);
  const std::int32_t zero = 0;
  // An element that was never written reads as VT_EMPTY.
  ASSERT_EQ(SafeArrayGetElement(array, &zero, &out), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);

  for (std::int32_t bad : {-1, 3}) {
    EXPECT_EQ(SafeArrayGetElement(array, &bad, &out), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(array, &bad, &out), DISP_E_BADINDEX);
  }
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  // The copy is read only after the original is gone, which proves its strings were duplicated.
  SafeArrayDestroy(array);
  ASSERT_EQ(SafeArrayGetElement(copy, &one, &out), S_OK);
  EXPECT_EQ(textOf(out.bstrVal), u"in");
  VariantClear(&out);
  SafeArrayDestroy(copy);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
  // With no elements the upper bound is one below the lower: 0 + 0 - 1 = -1.
  EXPECT_EQ(upper, -1);
  SafeArrayDestroy(empty);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr);
}

TEST(SafeArray, BoundsWhoseUpperEndLeaves32BitsAreRefused) {
  const struct {
    std::int32_t lower;
    std::uint32_t count;
    bool made;
  } cases[] = {
      {INT32_MAX, 3, false},     {INT32_MAX - 1, 3, false}, {INT32_MIN, 0, false},
      {0, 0x80000001u, false},   {INT32_MAX, 1, true},      {INT32_MAX - 2, 3, true},
      {INT32_MIN, 3, true},      {INT32_MAX, 0, true},      {-5, 2, true},
  };
  // The last index is lower + count - 1 and must fit 32 signed bits. INT32_MAX - 2 with 3 elements
  // ends exactly at INT32_MAX and is allowed, while INT32_MIN with none would end one below the
  // minimum and is refused.
  for (const auto& c : cases) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, c.lower, c.count);
    EXPECT_EQ(array != nullptr, c.made) << c.lower << " + " << c.count;
    if (array == nullptr) continue;
    std::int32_t upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK) << c.lower;
    // Computed in 64 bits so that the expected value cannot overflow on the way, as INT32_MAX + 1
    // would before the subtraction.
    EXPECT_EQ(upper, std::int64_t{c.lower} + c.count - 1);
    if (c.count > 0) {
      // The last element is reachable by its index.
      VARIANT v = text(u"last");
      EXPECT_EQ(SafeArrayPutElement(array, &upper, &v), S_OK) << c.lower;
      VariantClear(&v);
      ASSERT_EQ(SafeArrayGetElement(array, &upper, &v), S_OK) << c.lower;
      EXPECT_EQ(textOf(v.bstrVal), u"last");
      VariantClear(&v);
    }
    SafeArrayDestroy(array);
  }

  // A record filled in by hand with such bounds is neither measured nor copied.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  // Three elements starting at INT32_MAX would end at INT32_MAX + 2. Creation refuses such bounds,
  // so the field is changed afterwards to reach the checks in the other functions.
  array->rgsabound[0].lLbound = INT32_MAX;
  std::int32_t upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), DISP_E_OVERFLOW);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(array, &copy), DISP_E_OVERFLOW);
  EXPECT_EQ(copy, nullptr);
  SafeArrayDestroy(array);
}

}  // namespace
