// The fast backend: runs of consecutive nodes that XNNPACK supports become one
// XNNPACK runtime each; the other nodes keep their reference kernels.
#pragma once

#include <vector>

#include "blur/tflite/interpreter.h"

namespace tflite {

// Fills *plan with the execution order for the interpreter's current shapes
// and sets *delegated to the number of nodes XNNPACK took. Called by
// AllocateTensors after every node was prepared and every tensor allocated.
TfLiteStatus ApplyXnnpack(Interpreter& interpreter, std::vector<ExecutionStep>* plan, int* delegated);

}  // namespace tflite
