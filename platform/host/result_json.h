#pragma once
// One notification as one JSON line:
//   {"file": ..., "task": id, "final": true|false, ["pushed": seconds,]
//    "hypotheses": [{"text": ..., "score": ..., "start": ..., "end": ...,
//                    "words": [{"text": ..., "score": ..., "start": ..., "end": ...}]}]}
// Texts are converted from the record's UTF-16 to UTF-8; times are seconds
// rounded to the millisecond, scores are written in the shortest form that
// reads back as the same 32-bit float. "pushed" (paced runs only) is how
// much of the file's audio had been pushed when the result came.

#include <cstdint>
#include <optional>
#include <string>

#include "sorvik1/recognition_result.h"

namespace platform_host {

// The line without its line end.
std::string result_json_line(const std::string& file, std::int32_t task,
                             const sorvik1::RecognitionResult& result,
                             std::optional<double> pushed = std::nullopt);

}  // namespace platform_host
