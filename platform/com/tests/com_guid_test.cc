/*
 * Checks the text form of GUIDs in both directions, equality between constants built at compile
 * time and ids parsed at run time, hashing, and the sign and bit values of common HRESULT codes.
 * Parsing reports bad text through an empty optional, so the tests look for a value before they
 * use it.
 */
#include "platform/com/com_guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/com/com_hresult.h"
#include "platform/com/com_unknown.h"

namespace {

TEST(ComGuid, ParsesFieldsInRegistryOrder) {
  // Field split of the text form: 8-4-4 hex fields, then 8 single bytes.
  const auto g = com::parse_guid("{3DF056A4-0E93-45B0-958A-D87515740D74}");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Data1, 0x3DF056A4u);
  EXPECT_EQ(g->Data2, 0x0E93u);
  EXPECT_EQ(g->Data3, 0x45B0u);
  // The last eight bytes keep the order of the text, across the hyphen after 958A, while the first
  // three fields are compared as numbers.
  const std::array<std::uint8_t, 8> tail = {0x95, 0x8A, 0xD8, 0x75, 0x15, 0x74, 0x0D, 0x74};
  EXPECT_EQ(g->Data4, tail);
}

TEST(ComGuid, FormatsUpperCaseAndRoundTrips) {
  const char* texts[] = {
      "{3DF056A4-0E93-45B0-958A-D87515740D74}", "{00000000-0000-0000-C000-000000000046}",
      "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{00000000-0000-0000-0000-000000000000}"};
  for (const char* text : texts) {
    const auto g = com::parse_guid(text);
    ASSERT_TRUE(g.has_value()) << text;
    EXPECT_EQ(com::format_guid(*g), text);
  }
  // Lower-case digits are accepted on input, but formatting yields upper case, so only upper-case
  // text comes back unchanged.
  const auto lower = com::parse_guid("{9b6b792a-e997-4afa-86f2-6f7154aef28d}");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(com::format_guid(*lower), "{9B6B792A-E997-4AFA-86F2-6F7154AEF28D}");
}

TEST(ComGuid, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "3DF056A4-0E93-45B0-958A-D87515740D74",     // no braces
      "{3DF056A4-0E93-45B0-958A-D87515740D74",    // no closing brace
      "{3DF056A4-0E93-45B0-958A-D87515740D7}",    // one digit short
      "{3DF056A4-0E93-45B0-958A-D87515740D745}",  // one digit long
      "{3DF056A4_0E93-45B0-958A-D87515740D74}",   // wrong separator
      "{3DF056A4-0E93-45B0-958AD-87515740D74}",   // separator misplaced
      "{3DF056G4-0E93-45B0-958A-D87515740D74}",   // not a hex digit
      "{3DF056A4-0E93-45B0-958A-D8751574 D74}",   // blank
      " {3DF056A4-0E93-45B0-958A-D87515740D74}",
  };
  for (const char* text : bad) EXPECT_FALSE(com::parse_guid(text).has_value()) << text;
}

TEST(ComGuid, CompileTimeConstantsEqualParsedOnes) {
  constexpr GUID unknown = com::guid("{00000000-0000-0000-C000-000000000046}");
  // Evaluated by the compiler, so a wrong constant stops the build before any test runs.
  static_assert(unknown == IUnknown::iid);
  static_assert(unknown.Data4[0] == 0xC0 && unknown.Data4[7] == 0x46);
  // The run-time parser must agree with the compile-time one, here also on lower-case input.
  EXPECT_EQ(unknown, *com::parse_guid("{00000000-0000-0000-c000-000000000046}"));
  EXPECT_NE(IUnknown::iid, IClassFactory::iid);
  EXPECT_EQ(GUID{}, GUID_NULL);
}

TEST(ComGuid, HashSeparatesNeighbours) {
  std::unordered_set<GUID> set;
  // The 128 ids differ only in their last byte, so a set of that size shows that equality takes
  // this byte into account.
  for (std::uint8_t i = 0; i < 128; ++i) {
    GUID g = IUnknown::iid;
    g.Data4[7] = i;
    set.insert(g);
  }
  EXPECT_EQ(set.size(), 128u);
  EXPECT_TRUE(set.contains(IUnknown::iid));  // Data4[7] == 0x46 is among them
}

TEST(ComHresult, FailureCodesAreNegativeAndHaveTheirPublishedValues) {
  struct Case {
    HRESULT hr;
    std::uint32_t bits;
  };
  // HRESULT is signed and failure is its top bit: 0x80004005 is negative as a 32-bit integer. The
  // cast to unsigned allows a comparison with the usual hex form.
  const Case cases[] = {{E_NOINTERFACE, 0x80004002u}, {E_POINTER, 0x80004003u},
                        {E_FAIL, 0x80004005u},        {E_OUTOFMEMORY, 0x8007000Eu},
                        {E_INVALIDARG, 0x80070057u},  {CLASS_E_NOAGGREGATION, 0x80040110u},
                        {E_NOTIMPL, 0x80004001u},     {CLASS_E_CLASSNOTAVAILABLE, 0x80040111u}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(c.hr), c.bits);
    EXPECT_TRUE(FAILED(c.hr));
    EXPECT_FALSE(SUCCEEDED(c.hr));
  }
  EXPECT_TRUE(SUCCEEDED(S_OK));
  // S_FALSE is not S_OK but still counts as success, so comparing a result with S_OK is stricter
  // than SUCCEEDED.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
