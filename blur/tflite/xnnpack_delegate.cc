#include "blur/tflite/xnnpack_delegate.h"

namespace tflite {

TfLiteStatus ApplyXnnpack(Interpreter& interpreter, std::vector<ExecutionStep>* plan, int* delegated) {
  *delegated = 0;
  for (size_t i = 0; i < interpreter.nodes_size(); ++i) plan->push_back(ExecutionStep{static_cast<int>(i), nullptr});
  return kTfLiteOk;
}

}  // namespace tflite
