#pragma once
// The legacy engine's self-test: recognises the model's test recording
// ("sdk_test_wav") and holds its word error rates against the model's limit
// ("sdk_test_wer", 15 by default).

#include <cstdint>

#include "sonaro/core/asr_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

enum self_test_status : int32_t {
  SELF_TEST_PASSED = 0,
  SELF_TEST_ABOVE_LIMIT = 4,
  SELF_TEST_RECOGNITION_FAILED = 5,
  SELF_TEST_NOT_BOUND = 6,
  SELF_TEST_UNREADABLE = 7,
  SELF_TEST_NOT_CONFIGURED = 8,
};

// The model's numbers the test reads. Bounds of ours: the limit is a rate in
// percent, which is capped at 100; the root "rate" as the feature extractors
// take it.
inline constexpr sonaro::numeric_setting_t kSelfTestSettings[] = {sonaro::real_setting("sdk_test_wer", 0.0, 100.0),
                                                                  sonaro::int_setting("rate", 1, 192000)};

// Runs the test on the caller's thread. Exceptions pass to the caller (the
// engine maps them). The test's task is cancelled and its results taken, so
// the recogniser is left free whatever the outcome.
int32_t run_self_test(sonaro::model_t& model, sonaro::asr_base_t& asr);

SONARO_PROFILE_END
}  // namespace sorvik0
