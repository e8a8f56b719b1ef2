// The legacy generation's processor types, walked key by key over their
// declared numeric settings (declared_settings_walk.h).

#include "sonaro/engine/tests/declared_settings_walk.h"

#include "sonaro/engine/register_engine_types.h"

namespace sonaro {
namespace {

TEST(LegacyDeclaredSettingsWalk, EveryDeclaredKeyOfEveryProcessorTypeRefusesWhatItCannotUse) {
  sonaro_sdk::register_engine_types();
  EXPECT_GE(declared_settings_walk::walk_every_type("walk_legacy.zarc"), 15);
}

// A key read past its processor's table would escape the walk above.
TEST(LegacyDeclaredSettingsWalk, EveryProcessorTypeReadsItsNumbersThroughItsTable) {
  sonaro_sdk::register_engine_types();
  declared_settings_walk::expect_every_read_declared("walk_legacy_reads.zarc");
}

// A value the tables take must cost a bounded amount to run.
TEST(LegacyDeclaredSettingsWalk, EveryAcceptedValueOfEveryDeclaredKeyRunsWithinBounds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread started in a forked child is not supported there";
#endif
  sonaro_sdk::register_engine_types();
  EXPECT_GE(declared_settings_walk::run_every_accepted_value("walk_legacy_runs.zarc"), 60);
}

}  // namespace
}  // namespace sonaro
