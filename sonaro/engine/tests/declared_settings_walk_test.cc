// The current generation's processor types, walked key by key over their
// declared numeric settings (declared_settings_walk.h).

#include "sonaro/engine/tests/declared_settings_walk.h"

#include "sonaro/engine/register_engine_types.h"

namespace sonaro {
namespace {

TEST(DeclaredSettingsWalk, EveryDeclaredKeyOfEveryProcessorTypeRefusesWhatItCannotUse) {
  sonaro_sdk::register_engine_types();
  // The network, feature, normalisation and decoder processors declare
  // theirs; a walk of none would pass for nothing.
  EXPECT_GE(declared_settings_walk::walk_every_type("walk_current.zarc"), 30);
}

// A key read past its processor's table would escape the walk above.
TEST(DeclaredSettingsWalk, EveryProcessorTypeReadsItsNumbersThroughItsTable) {
  sonaro_sdk::register_engine_types();
  declared_settings_walk::expect_every_read_declared("walk_current_reads.zarc");
}

// A value the tables take must cost a bounded amount to run.
TEST(DeclaredSettingsWalk, EveryAcceptedValueOfEveryDeclaredKeyRunsWithinBounds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread started in a forked child is not supported there";
#endif
  sonaro_sdk::register_engine_types();
  EXPECT_GE(declared_settings_walk::run_every_accepted_value("walk_current_runs.zarc"), 40);
}

}  // namespace
}  // namespace sonaro
