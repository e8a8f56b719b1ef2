/*
 * Runs a graph that InterpreterBuilder has filled in. AllocateTensors prepares the nodes in order,
 * gives the non-constant tensors their buffers and builds a plan of execution steps, which Invoke
 * then walks. Kernels reach back through context_, whose callbacks find the interpreter by impl_.
 * Two flags guard the order of calls: allocated_ lets a repeated AllocateTensors return early, and
 * invokable_ lets Invoke run. Changing an input's shape clears both.
 */
#include "blur/tflite/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blur/tflite/kernel_util.h"
#include "blur/tflite/tensor_size.h"
#include "blur/tflite/tensor_storage.h"
#include "blur/tflite/xnnpack_delegate.h"

namespace tflite {

Interpreter::Interpreter(ErrorReporter* reporter, bool use_delegate)
    : reporter_(reporter), use_delegate_(use_delegate) {
  // The static callbacks get back to the object through this pointer. It stays right because an
  // Interpreter can be neither copied nor moved.
  context_.impl_ = this;
  context_.ResizeTensor = &Interpreter::ResizeTensorCallback;
  context_.ReportError = &Interpreter::ReportErrorCallback;
}

Interpreter::~Interpreter() {
  plan_.clear();  // delegated runs point into the tensors
  for (auto& [node, reg] : nodes_) {
    // A node whose registration has no init passes a null user_data here.
    if (reg.free != nullptr) reg.free(&context_, node.user_data);
    TfLiteIntArrayFree(node.inputs);
    TfLiteIntArrayFree(node.outputs);
  }
  for (TfLiteTensor& t : tensors_) TfLiteIntArrayFree(t.dims);
}

TfLiteTensor* Interpreter::tensor(int i) {
  return i >= 0 && static_cast<size_t>(i) < tensors_.size() ? &tensors_[i] : nullptr;
}

const TfLiteTensor* Interpreter::tensor(int i) const {
  return i >= 0 && static_cast<size_t>(i) < tensors_.size() ? &tensors_[i] : nullptr;
}

const std::pair<TfLiteNode, TfLiteRegistration>* Interpreter::node_and_registration(int i) const {
  return i >= 0 && static_cast<size_t>(i) < nodes_.size() ? &nodes_[i] : nullptr;
}

TfLiteStatus Interpreter::ResizeInputTensor(int tensor_index, const std::vector<int>& dims) {
  if (std::find(inputs_.begin(), inputs_.end(), tensor_index) == inputs_.end()) {
    reporter_->Report("ResizeInputTensor: tensor %d is not an input of the graph.", tensor_index);
    return kTfLiteError;
  }
  if (!ValidShape(dims.data(), static_cast<int>(dims.size()), tensors_[tensor_index].type)) {
    reporter_->Report("ResizeInputTensor: the new shape of tensor %d is invalid.", tensor_index);
    return kTfLiteError;
  }
  TfLiteTensor& t = tensors_[tensor_index];
  // Asking for the shape the input already has keeps both flags: an input of {1, 256, 256, 3}
  // resized to {1, 256, 256, 3} needs no new AllocateTensors.
  if (t.dims->size == static_cast<int>(dims.size()) &&
      std::equal(dims.begin(), dims.end(), t.dims->data)) {
    return kTfLiteOk;
  }
  TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  if (a == nullptr) return kTfLiteError;
  std::copy(dims.begin(), dims.end(), a->data);
  allocated_ = false;
  invokable_ = false;
  return ResizeTensorImpl(&t, a);
}

TfLiteStatus Interpreter::ResizeTensorImpl(TfLiteTensor* t, TfLiteIntArray* new_size) {
  if (t->allocation_type == kTfLiteMmapRo) {
    TfLiteIntArrayFree(new_size);
    reporter_->Report("ResizeTensor: tensor '%s' is constant.", t->name);
    return kTfLiteError;
  }
  if (!ValidShape(new_size->data, new_size->size, t->type)) {
    TfLiteIntArrayFree(new_size);
    reporter_->Report("ResizeTensor: the new shape of tensor '%s' is invalid.", t->name);
    return kTfLiteError;
  }
  // The old dims go only after both checks have passed, so a refused resize leaves the tensor's
  // shape as it was. The data pointer is not touched here; AllocateBuffers later compares the new
  // byte count with the storage.
  TfLiteIntArrayFree(t->dims);
  t->dims = new_size;
  t->bytes = TensorBytes(t->dims, t->type);
  return kTfLiteOk;
}

TfLiteStatus Interpreter::ResizeTensorCallback(TfLiteContext* context, TfLiteTensor* tensor,
                                               TfLiteIntArray* new_size) {
  auto* self = static_cast<Interpreter*>(context->impl_);
  // Only a tensor of this interpreter's own table may be resized. new_size is freed on refusal
  // because the callback owns it whatever the result.
  if (tensor < self->tensors_.data() || tensor >= self->tensors_.data() + self->tensors_.size()) {
    TfLiteIntArrayFree(new_size);
    return kTfLiteError;
  }
  return self->ResizeTensorImpl(tensor, new_size);
}

void Interpreter::ReportErrorCallback(TfLiteContext* context, const char* format, ...) {
  auto* self = static_cast<Interpreter*>(context->impl_);
  va_list args;
  va_start(args, format);
  self->reporter_->Report(format, args);
  va_end(args);
}

TfLiteStatus Interpreter::AllocateBuffers() {
  for (size_t i = 0; i < tensors_.size(); ++i) {
    TfLiteTensor& t = tensors_[i];
    if (t.allocation_type == kTfLiteMmapRo) continue;
    if (storage_[i] == nullptr || storage_[i]->bytes() != t.bytes) {
      // The old block is released before the new one is requested, so the two never take up memory
      // together. A block whose size still matches is kept, along with its address.
      storage_[i].reset();
      storage_[i] = std::make_unique<TensorStorage>(t.bytes);
    }
    t.data.raw = storage_[i]->data();
    t.allocation_type = kTfLiteArenaRw;
  }
  return kTfLiteOk;
}

TfLiteStatus Interpreter::AllocateTensors() {
  if (allocated_) return kTfLiteOk;
  invokable_ = false;
  // Earlier delegated runs point into the tensors, so they must be gone before AllocateBuffers
  // replaces any storage.
  plan_.clear();
  delegated_nodes_ = 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    auto& [node, reg] = nodes_[i];
    // Node order matters: a prepare may resize its outputs, and the nodes after it read those
    // shapes as their inputs.
    if (reg.prepare != nullptr && reg.prepare(&context_, &node) != kTfLiteOk) {
      reporter_->Report("Node number %zu (%s) failed to prepare.", i,
                        reg.custom_name != nullptr ? reg.custom_name : "builtin");
      return kTfLiteError;
    }
  }
  try {
    AllocateBuffers();
  } catch (const std::bad_alloc&) {
    reporter_->Report("Out of memory allocating the tensors.");
    return kTfLiteError;
  }
  // Built aside and moved into plan_ only on success. After a failed backend call plan_ stays
  // empty and both flags stay false, so Invoke refuses and the next AllocateTensors starts over.
  std::vector<ExecutionStep> plan;
  if (use_delegate_) {
    if (ApplyXnnpack(*this, &plan, &delegated_nodes_) != kTfLiteOk) return kTfLiteError;
  } else {
    for (size_t i = 0; i < nodes_.size(); ++i) plan.push_back(ExecutionStep{static_cast<int>(i), nullptr});
  }
  plan_ = std::move(plan);
  allocated_ = invokable_ = true;
  return kTfLiteOk;
}

// Does not look at invokable_, which is still false while ApplyXnnpack runs inside
// AllocateTensors.
TfLiteStatus Interpreter::InvokeNode(int node_index) {
  if (node_index < 0 || static_cast<size_t>(node_index) >= nodes_.size()) return kTfLiteError;
  auto& [node, reg] = nodes_[node_index];
  return reg.invoke != nullptr ? reg.invoke(&context_, &node) : kTfLiteError;
}

TfLiteStatus Interpreter::Invoke() {
  if (!invokable_) {
    reporter_->Report("Invoke called on a model whose tensors are not allocated.");
    return kTfLiteError;
  }
  // Steps run in plan order and the first failure ends the call, leaving later outputs unwritten.
  // step.node is used only when the step has no delegated run.
  for (ExecutionStep& step : plan_) {
    if (step.run != nullptr) {
      if (step.run->Invoke() != kTfLiteOk) {
        reporter_->Report("A delegated run failed to invoke.");
        return kTfLiteError;
      }
      continue;
    }
    auto& [node, reg] = nodes_[step.node];
    if (reg.invoke == nullptr || reg.invoke(&context_, &node) != kTfLiteOk) {
      reporter_->Report("Node number %d (%s) failed to invoke.", step.node,
                        reg.custom_name != nullptr ? reg.custom_name : "builtin");
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

}  // namespace tflite
