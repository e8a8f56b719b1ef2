// Segmentation model files, verified and built as the blur library builds
// its embedded model.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "blur/tflite/error_reporter.h"
#include "blur/tflite/model.h"

namespace {

class quiet_reporter_t : public tflite::ErrorReporter {
 public:
  int Report(const char*, va_list) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiet_reporter_t reporter;
  const auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(reinterpret_cast<const char*>(data), size,
                                                                      nullptr, &reporter);
  (void)model;
  return 0;
}
