// Runs a model's graph: owns its tensors and nodes, sizes them at
// AllocateTensors and runs the nodes in order at Invoke. Not thread-safe; one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blur/tflite/common.h"
#include "blur/tflite/error_reporter.h"
#include "blur/tflite/tensor_storage.h"

namespace tflite {

class InterpreterBuilder;

// A run of consecutive nodes executed as one by a faster backend.
class DelegatedRun {
 public:
  virtual ~DelegatedRun() = default;
  virtual TfLiteStatus Invoke() = 0;
};

// What AllocateTensors executes: a node of the graph, or a delegated run.
struct ExecutionStep {
  int node = -1;
  std::unique_ptr<DelegatedRun> run;
};

class Interpreter {
 public:
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  const std::vector<int>& inputs() const { return inputs_; }
  const std::vector<int>& outputs() const { return outputs_; }
  size_t tensors_size() const { return tensors_.size(); }
  size_t nodes_size() const { return nodes_.size(); }
  // Null for an index out of range.
  TfLiteTensor* tensor(int tensor_index);
  const TfLiteTensor* tensor(int tensor_index) const;
  TfLiteTensor* input_tensor(size_t i) { return tensor(inputs_.at(i)); }
  TfLiteTensor* output_tensor(size_t i) { return tensor(outputs_.at(i)); }
  template <class T>
  T* typed_input_tensor(int i) { return reinterpret_cast<T*>(input_tensor(i)->data.raw); }
  template <class T>
  T* typed_output_tensor(int i) { return reinterpret_cast<T*>(output_tensor(i)->data.raw); }
  const std::pair<TfLiteNode, TfLiteRegistration>* node_and_registration(int node_index) const;

  // Takes effect at the next AllocateTensors, which is then required.
  TfLiteStatus ResizeInputTensor(int tensor_index, const std::vector<int>& dims);
  // Prepares every node, sizes every tensor and, when the resolver asked for
  // it, hands the graph to the fast backend. A no-op while nothing changed.
  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke();

  // Runs one node now, on whatever its inputs hold; the fast backend folds
  // nodes of constant inputs with it.
  TfLiteStatus InvokeNode(int node_index);

  // How many nodes the fast backend runs after the last AllocateTensors.
  int delegated_nodes() const { return delegated_nodes_; }
  ErrorReporter* error_reporter() const { return reporter_; }

 private:
  friend class InterpreterBuilder;
  Interpreter(ErrorReporter* reporter, bool use_delegate);
  TfLiteStatus ResizeTensorImpl(TfLiteTensor* tensor, TfLiteIntArray* new_size);
  TfLiteStatus AllocateBuffers();
  static TfLiteStatus ResizeTensorCallback(TfLiteContext* context, TfLiteTensor* tensor,
                                           TfLiteIntArray* new_size);
  static void ReportErrorCallback(TfLiteContext* context, const char* format, ...);

  ErrorReporter* reporter_;
  bool use_delegate_;
  bool allocated_ = false;
  bool invokable_ = false;
  int delegated_nodes_ = 0;
  TfLiteContext context_{};
  std::vector<TfLiteTensor> tensors_;
  std::vector<std::unique_ptr<TensorStorage>> storage_;  // per tensor, null for constants
  std::vector<std::pair<TfLiteNode, TfLiteRegistration>> nodes_;
  std::vector<std::shared_ptr<void>> node_data_;  // builtin options and copied index arrays
  std::vector<ExecutionStep> plan_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
  std::vector<std::string> names_;
};

}  // namespace tflite
