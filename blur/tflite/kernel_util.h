// Helpers kernels use to read their node and to report failed checks in the
// interpreter's two check formats.
#pragma once

#include "blur/tflite/common.h"

namespace tflite {

inline int NumInputs(const TfLiteNode* node) { return node->inputs->size; }
inline int NumOutputs(const TfLiteNode* node) { return node->outputs->size; }
inline int NumDimensions(const TfLiteTensor* t) { return t->dims->size; }
inline int SizeOfDimension(const TfLiteTensor* t, int dim) { return t->dims->data[dim]; }

// Null when the node has no such input or it is marked absent.
const TfLiteTensor* GetInput(const TfLiteContext* context, const TfLiteNode* node, int index);
TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index);

// Elements of a shape; 0 for an empty or negative dimension.
int64_t NumElements(const TfLiteIntArray* dims);
inline int64_t NumElements(const TfLiteTensor* t) { return NumElements(t->dims); }

}  // namespace tflite

#define TF_LITE_ENSURE(context, a)                                               \
  do {                                                                           \
    if (!(a)) {                                                                  \
      (context)->ReportError((context), "%s:%d %s was not true.", __FILE__,      \
                             __LINE__, #a);                                      \
      return kTfLiteError;                                                       \
    }                                                                            \
  } while (0)

#define TF_LITE_ENSURE_EQ(context, a, b)                                         \
  do {                                                                           \
    if ((a) != (b)) {                                                            \
      (context)->ReportError((context), "%s:%d %s != %s (%d != %d)", __FILE__,   \
                             __LINE__, #a, #b, static_cast<int>(a),              \
                             static_cast<int>(b));                               \
      return kTfLiteError;                                                       \
    }                                                                            \
  } while (0)

#define TF_LITE_ENSURE_OK(context, status) \
  do {                                     \
    const TfLiteStatus s_ = (status);      \
    if (s_ != kTfLiteOk) return s_;        \
  } while (0)
