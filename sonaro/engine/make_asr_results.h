#pragma once
// Converts a recogniser's results store into the client's records.

#include <vector>

#include "sonaro/core/task_results.h"
#include "sonaro/engine/asr_result.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

// Replaces `out` with one record per entry of `store`, in order, each with
// `task_id`. The store's text, audio seconds and timings are not carried.
// The records are written over those `out` holds, in their storage.
void make_asr_results(const sonaro::task_results_t& store, int task_id, std::vector<asr_result_t>& out);

SONARO_PROFILE_END
}  // namespace sonaro_sdk
