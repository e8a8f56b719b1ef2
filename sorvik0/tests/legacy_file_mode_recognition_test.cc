// The legacy generation's file tasks longer than their block and streams on
// its FILE-mode pipeline, through every engine kind over the bundled legacy
// model (see sonaro/engine/tests/file_mode_runs.h).

#include <gtest/gtest.h>

#include "sonaro/engine/tests/file_mode_runs.h"

namespace {

const std::string kLegacyFileModeArchive = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-legacy/numbers.zarc";

TEST(LegacyFileModeRecognition, FileLongerThanItsBlockIsRecognisedWholeByEveryEngineKind) {
  const sonaro::testing::quiet_engine_log_t quiet;
  sonaro::testing::expect_long_files_recognised_whole(
      kLegacyFileModeArchive, {{"pipeline", 16000}, {"pipeline", 100}, {"stream_pipeline", 16000}});
}

TEST(LegacyFileModeRecognition, StreamOnTheFilePipelineIsHeardAsOneBufferAtEveryChunkSize) {
  const sonaro::testing::quiet_engine_log_t quiet;
  sonaro::testing::expect_chunks_heard_as_one_buffer(kLegacyFileModeArchive, "pipeline");
}

}  // namespace
