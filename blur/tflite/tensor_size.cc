/*
 * Allocates the C dimension arrays, computes tensor sizes and resolves a node's inputs and outputs
 * to tensors. ValidShape has to pass before TensorBytes is used, since TensorBytes multiplies
 * without a limit of its own.
 */
#include "blur/tflite/tensor_size.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blur/tflite/kernel_util.h"

namespace {
constexpr int64_t kMaxTensorBytes = int64_t{1} << 31;
}

extern "C" {

TfLiteIntArray* TfLiteIntArrayCreate(int size) {
  if (size < 0) return nullptr;
  const size_t n = sizeof(TfLiteIntArray) + sizeof(int) * static_cast<size_t>(size);
  auto* a = static_cast<TfLiteIntArray*>(std::calloc(1, n));
  if (a != nullptr) a->size = size;
  return a;
}

void TfLiteIntArrayFree(TfLiteIntArray* a) { std::free(a); }

TfLiteIntArray* TfLiteIntArrayCopy(const TfLiteIntArray* src) {
  if (src == nullptr) return nullptr;
  TfLiteIntArray* a = TfLiteIntArrayCreate(src->size);
  if (a != nullptr) std::memcpy(a->data, src->data, sizeof(int) * static_cast<size_t>(src->size));
  return a;
}

}  // extern "C"

namespace tflite {

size_t TypeSize(TfLiteType t) {
  switch (t) {
    case kTfLiteFloat32: case kTfLiteInt32: return 4;
    case kTfLiteFloat16: case kTfLiteInt16: return 2;
    case kTfLiteUInt8: case kTfLiteInt8: case kTfLiteBool: return 1;
    case kTfLiteInt64: case kTfLiteFloat64: case kTfLiteComplex64: return 8;
    default: return 0;
  }
}

bool ValidShape(const int* dims, int size, TfLiteType type) {
  if (size < 0 || size > 6) return false;
  int64_t bytes = static_cast<int64_t>(TypeSize(type));
  for (int i = 0; i < size; ++i) {
    if (dims[i] < 0) return false;
    // bytes is at most 2^31 before this step and a dimension is below 2^31, so the product stays
    // under 2^62 and the test that follows sees it before it can overflow. A float32 shape {1,
    // 256, 256, 3} goes 4, 1024, 262144, 786432.
    bytes *= dims[i];
    if (bytes > kMaxTensorBytes) return false;
  }
  return true;
}

size_t TensorBytes(const TfLiteIntArray* dims, TfLiteType type) {
  return static_cast<size_t>(NumElements(dims)) * TypeSize(type);
}

const TfLiteTensor* GetInput(const TfLiteContext* context, const TfLiteNode* node, int index) {
  if (index < 0 || index >= node->inputs->size) return nullptr;
  const int t = node->inputs->data[index];
  // An absent optional input is stored as -1 and comes back as null, just like an index outside
  // the node's list.
  if (t < 0 || static_cast<size_t>(t) >= context->tensors_size) return nullptr;
  return &context->tensors[t];
}

TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index) {
  if (index < 0 || index >= node->outputs->size) return nullptr;
  const int t = node->outputs->data[index];
  if (t < 0 || static_cast<size_t>(t) >= context->tensors_size) return nullptr;
  return &context->tensors[t];
}

int64_t NumElements(const TfLiteIntArray* dims) {
  int64_t n = 1;
  // Starting from 1 gives a scalar one element. A negative dimension counts as 0, so the result
  // cannot be negative: {2, -1, 3} gives 2 * 0 * 3 = 0.
  for (int i = 0; i < dims->size; ++i) n *= dims->data[i] > 0 ? dims->data[i] : 0;
  return n;
}

}  // namespace tflite
