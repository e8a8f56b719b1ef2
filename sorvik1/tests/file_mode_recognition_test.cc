// File tasks longer than their block and streams on a FILE-mode pipeline,
// through every engine kind over the bundled model (see
// sonaro/engine/tests/file_mode_runs.h). Blocks of one second, and of 100
// frames, fewer than one feature frame needs.

#include <gtest/gtest.h>

#include "sonaro/engine/tests/file_mode_runs.h"

namespace {

const std::string kFileModeArchive = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc";

TEST(FileModeRecognition, FileLongerThanItsBlockIsRecognisedWholeByEveryEngineKind) {
  const sonaro::testing::quiet_engine_log_t quiet;
  sonaro::testing::expect_long_files_recognised_whole(
      kFileModeArchive, {{"file_pipeline", 16000}, {"file_pipeline", 100}, {"pipeline", 16000}});
}

TEST(FileModeRecognition, StreamOnAFilePipelineIsHeardAsOneBufferAtEveryChunkSize) {
  const sonaro::testing::quiet_engine_log_t quiet;
  sonaro::testing::expect_chunks_heard_as_one_buffer(kFileModeArchive, "file_pipeline");
}

}  // namespace
