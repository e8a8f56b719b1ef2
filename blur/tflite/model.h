// A model read from a caller-owned flatbuffer. The bytes must outlive the
// model and every interpreter built from it.
#pragma once

#include <cstddef>
#include <memory>

#include "blur/tflite/error_reporter.h"
#include "blur/tflite/model_data.h"

namespace tflite {

// An extra check a caller may run over the raw bytes before they are read.
class TfLiteVerifier {
 public:
  virtual ~TfLiteVerifier() = default;
  virtual bool Verify(const char* data, int length, ErrorReporter* reporter) = 0;
};

class FlatBufferModel {
 public:
  // Checks the bytes fully (flatbuffer structure, then every index, shape and
  // data size the graph uses) and reads them. Null, with the cause sent to
  // error_reporter, for anything malformed. Safe on arbitrary bytes.
  static std::unique_ptr<FlatBufferModel> VerifyAndBuildFromBuffer(
      const char* caller_owned_buffer, size_t buffer_size,
      TfLiteVerifier* extra_verifier = nullptr,
      ErrorReporter* error_reporter = DefaultErrorReporter());

  const ModelData& data() const { return data_; }
  const std::string& description() const { return data_.description; }
  ErrorReporter* error_reporter() const { return reporter_; }

 private:
  FlatBufferModel(ModelData data, ErrorReporter* reporter)
      : data_(std::move(data)), reporter_(reporter) {}
  ModelData data_;
  ErrorReporter* reporter_;
};

}  // namespace tflite
