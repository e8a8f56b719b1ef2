/*
 * Tests that a URL keeps its scheme, path and flag, and that copying and assigning it neither
 * share nor leak the path's storage.
 */
#include "platform/korvel/core_url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, KeepsSchemePathAndFlag) {
  const vesk::BasicString<char16_t> path(u"sorvik1/base.vantor");
  const core::URL url(u"devadaz", path, false);
  EXPECT_EQ(url.scheme(), u"devadaz");
  EXPECT_EQ(url.path(), u"sorvik1/base.vantor");
  EXPECT_FALSE(url.flag());
  const core::URL empty;
  EXPECT_TRUE(empty.scheme().empty());
  EXPECT_TRUE(empty.path().empty());
}

TEST(Url, AssignmentReplacesAndCopiesAreIndependent) {
  const std::int64_t live = nimbra_live_allocations();
  {
    // The target starts with a path of its own, so the assignment has an old block to give back as
    // well as a new value to take.
    core::URL target(u"file", vesk::BasicString<char16_t>(u"/tmp/old/location"), true);
    const core::URL source(u"devadaz", vesk::BasicString<char16_t>(u"sorvik1/base.vantor"), false);
    target = source;
    EXPECT_EQ(target.scheme(), u"devadaz");
    EXPECT_EQ(target.path(), u"sorvik1/base.vantor");
    EXPECT_FALSE(target.flag());
    core::URL copy(target);
    // Emptying the target must not disturb the copy taken from it.
    target = core::URL();
    EXPECT_EQ(copy.path(), u"sorvik1/base.vantor");
    EXPECT_TRUE(target.path().empty());
  }
  EXPECT_EQ(nimbra_live_allocations(), live);  // every path block given back
}

}  // namespace
