// Builds an interpreter for a model with the operators a resolver knows.
#pragma once

#include <memory>

#include "blur/tflite/interpreter.h"
#include "blur/tflite/model.h"
#include "blur/tflite/op_resolver.h"

namespace tflite {

class InterpreterBuilder {
 public:
  // The model must outlive the builder and every interpreter it builds; the
  // resolver is needed only until operator() returns.
  InterpreterBuilder(const FlatBufferModel& model, const OpResolver& op_resolver);
  // Leaves *interpreter null and reports the cause on failure (an unknown
  // operator, a bad node).
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter);

 private:
  const FlatBufferModel& model_;
  const OpResolver& resolver_;
};

}  // namespace tflite
