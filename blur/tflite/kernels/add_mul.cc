// ADD and MUL, float, with NumPy-style broadcasting over up to 4 dimensions.
#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

// A shape right-aligned into 4 dimensions, with the element strides of a
// tensor of that shape (0 where it is broadcast).
struct Broadcast4 {
  // Each axis takes the extent that is not 1, so shapes [2,3] and [3] give {1, 1, 2, 3}.
  int out[4];
  // Strides count floats, not bytes, and are 64-bit so that the offset products in Eval are too.
  // Shape [2,3] gives {0, 0, 3, 1}.
  int64_t stride_a[4];
  int64_t stride_b[4];
};

// Returns false for a rank above 4 or for two extents that differ with neither being 1. On false,
// p may be partly filled and must not be used.
bool Plan(const TfLiteIntArray* a, const TfLiteIntArray* b, Broadcast4* p) {
  if (a->size > 4 || b->size > 4) return false;
  int da[4], db[4];
  for (int i = 0; i < 4; ++i) {
    da[i] = i < 4 - a->size ? 1 : a->data[i - (4 - a->size)];
    db[i] = i < 4 - b->size ? 1 : b->data[i - (4 - b->size)];
    if (da[i] != db[i] && da[i] != 1 && db[i] != 1) return false;
    // Taking b's extent when a's is 1 also lets a zero extent win over 1, which makes the output
    // empty.
    p->out[i] = da[i] == 1 ? db[i] : da[i];
  }
  int64_t sa = 1, sb = 1;
  for (int i = 3; i >= 0; --i) {
    // A stride of 0 makes Eval read the same element again along a broadcast axis. The running
    // product still takes in the extent, which is 1 there and changes nothing.
    p->stride_a[i] = da[i] == 1 ? 0 : sa;
    p->stride_b[i] = db[i] == 1 ? 0 : sb;
    sa *= da[i];
    sb *= db[i];
  }
  return true;
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* a = GetInput(context, node, 0);
  const TfLiteTensor* b = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, a, -1));
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, b, -1));
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  // Both option records hold only the activation, first.
  const auto* act = static_cast<const TfLiteFusedActivation*>(node->builtin_data);
  float lo, hi;
  TF_LITE_ENSURE(context, ActivationRange(act != nullptr ? *act : kTfLiteActNone, &lo, &hi));
  Broadcast4 p;
  TF_LITE_ENSURE(context, Plan(a->dims, b->dims, &p));
  const int rank = std::max(a->dims->size, b->dims->size);
  TfLiteIntArray* dims = TfLiteIntArrayCreate(rank);
  TF_LITE_ENSURE(context, dims != nullptr);
  // Drops the leading 1s added by Plan, so the output has the larger of the two input ranks: for
  // rank 2, dims 2 and 3 of the plan are copied.
  for (int i = 0; i < rank; ++i) dims->data[i] = p.out[4 - rank + i];
  return context->ResizeTensor(context, output, dims);
}

template <bool kMul>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* a = GetInput(context, node, 0);
  const TfLiteTensor* b = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const auto* act = static_cast<const TfLiteFusedActivation*>(node->builtin_data);
  float lo, hi;
  // The results of this call and of Plan are ignored because Prepare has already refused the node
  // if either fails. The plan is rebuilt here since the registration has no init hook to keep
  // per-node state.
  ActivationRange(act != nullptr ? *act : kTfLiteActNone, &lo, &hi);
  Broadcast4 p;
  Plan(a->dims, b->dims, &p);
  float* out = output->data.f;
  for (int i0 = 0; i0 < p.out[0]; ++i0) {
    for (int i1 = 0; i1 < p.out[1]; ++i1) {
      for (int i2 = 0; i2 < p.out[2]; ++i2) {
        // Only the three outer axes go into the row pointers; the inner loop adds the last one.
        // The output has no gaps, so a single advancing pointer fills it in the same order.
        const float* pa = a->data.f + i0 * p.stride_a[0] + i1 * p.stride_a[1] + i2 * p.stride_a[2];
        const float* pb = b->data.f + i0 * p.stride_b[0] + i1 * p.stride_b[1] + i2 * p.stride_b[2];
        for (int i3 = 0; i3 < p.out[3]; ++i3) {
          const float x = pa[i3 * p.stride_a[3]], y = pb[i3 * p.stride_b[3]];
          *out++ = std::min(hi, std::max(lo, kMul ? x * y : x + y));
        }
      }
    }
  }
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_ADD() {
  // The template argument selects the operator, false for a sum and true for a product; both share
  // Prepare.
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval<false>, nullptr, 0, nullptr, 0};
  return &r;
}

const TfLiteRegistration* Register_MUL() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval<true>, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
