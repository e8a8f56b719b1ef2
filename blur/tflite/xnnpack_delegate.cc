/*
 * Divides the graph, in execution order, between XNNPACK runtimes and single steps on the
 * reference kernels. ApplyXnnpack sets the library up and gives a Planner the interpreter; Plan
 * computes constant Dequantize nodes at once, then gathers stretches of supported nodes, and
 * BuildRun turns each stretch into a subgraph and that into a runtime. Shapes are baked into the
 * runtimes, so a plan holds only for the shapes it was built at.
 */
#include "blur/tflite/xnnpack_delegate.h"

#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "blur/tflite/kernels/kernel_common.h"
#include "blur/tflite/model_data.h"
#include "blur/tflite/xnnpack_allocator.h"

namespace tflite {
namespace {

using NodeAndReg = std::pair<TfLiteNode, TfLiteRegistration>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// XNNPACK sets itself up once per process, with the allocator of its first
// caller; a failure then is final.
bool XnnpackReady() {
  // C++ serialises the initialisation of a local static, so threads arriving together wait for one
  // result.
  static const bool ready = xnn_initialize(XnnpackAllocator()) == xnn_status_success;
  return ready;
}

// A plan step that owns one runtime. It starts empty and XNNPACK writes the handle through slot(),
// so the destructor must cope with a run whose creation failed.
class XnnpackRun : public DelegatedRun {
 public:
  ~XnnpackRun() override {
    if (runtime_ != nullptr) xnn_delete_runtime(runtime_);
  }
  TfLiteStatus Invoke() override {
    return xnn_invoke_runtime(runtime_) == xnn_status_success ? kTfLiteOk : kTfLiteError;
  }
  xnn_runtime_t* slot() { return &runtime_; }

 private:
  xnn_runtime_t runtime_ = nullptr;
};

// dims is the rank to require; a negative value accepts every rank. A null tensor gives false.
bool IsFloat(const Interpreter& in, int t, int dims = -1) {
  const TfLiteTensor* x = in.tensor(t);
  return x != nullptr && x->type == kTfLiteFloat32 && (dims < 0 || x->dims->size == dims);
}

// t must name an existing tensor, since the pointer is used without a check.
bool IsConst(const Interpreter& in, int t) { return in.tensor(t)->allocation_type == kTfLiteMmapRo; }

// Explicit TF-style padding of one axis: the extra row or column goes after.
void Pads(TfLitePadding padding, int in, int filter, int stride, int dilation, uint32_t* before,
          uint32_t* after) {
  ops::builtin::AxisPlan p;
  ops::builtin::PlanAxis(padding, in, filter, stride, dilation, &p);
  // Dilation spreads the taps apart: filter 3 with dilation 2 covers (3 - 1) * 2 + 1 = 5
  // positions.
  const int64_t effective = int64_t{filter - 1} * dilation + 1;
  // The padding is how far the last window reaches past the input. For in 224, filter 3, stride 2,
  // dilation 1 and p.out 112 it is 111 * 2 + 3 - 224 = 1, split into 0 before and 1 after. When
  // the windows leave some input unread the difference is negative and becomes 0.
  const int64_t total = std::max<int64_t>(0, int64_t{p.out - 1} * stride + effective - in);
  *before = static_cast<uint32_t>(total / 2);
  *after = static_cast<uint32_t>(total - total / 2);
}

// Builds XNNPACK runs for the interpreter's graph at its current shapes.
class Planner {
 public:
  explicit Planner(Interpreter& interp) : in_(interp) {}

  TfLiteStatus Plan(std::vector<ExecutionStep>* plan, int* delegated) {
    *delegated = 0;
    const int n = static_cast<int>(in_.nodes_size());
    // This comes before any call to Supported, because a filter or bias computed here then counts
    // as constant.
    FoldConstantDequantize();
    int i = 0;
    while (i < n) {
      if (folded_.count(i) != 0) {
        ++*delegated;
        ++i;
        continue;
      }
      if (!Supported(i)) {
        plan->push_back(ExecutionStep{i, nullptr});
        ++i;
        continue;
      }
      // The stretch runs on through folded nodes, which have nothing left to compute, so one of
      // them between two supported nodes does not split the runtime. With Conv, a folded
      // Dequantize, Relu and a custom operator at 0 to 3, end becomes 3 and node 3 gets a step of
      // its own.
      int end = i;
      while (end < n && (Supported(end) || folded_.count(end) != 0)) ++end;
      std::unique_ptr<DelegatedRun> run = BuildRun(i, end);
      if (run != nullptr) {
        plan->push_back(ExecutionStep{-1, std::move(run)});
        *delegated += end - i;
      } else {
        // XNNPACK declined the stretch, so its nodes go back to their reference kernels in the
        // same order. Folded ones are left out because their output is already filled in.
        for (int k = i; k < end; ++k) {
          if (folded_.count(k) == 0) plan->push_back(ExecutionStep{k, nullptr});
        }
      }
      i = end;
    }
    return kTfLiteOk;
  }

 private:
  const NodeAndReg& Node(int i) const { return *in_.node_and_registration(i); }
  int Code(int i) const { return Node(i).second.builtin_code; }
  // Gives -1 both for an absent input and for a position past the end, so a convolution without a
  // bias looks the same whether it lists two inputs or a third of -1.
  int Input(int i, int k) const {
    const TfLiteIntArray* a = Node(i).first.inputs;
    return k < a->size ? a->data[k] : -1;
  }
  int Output(int i) const { return Node(i).first.outputs->data[0]; }
  // True for constants of the model and for outputs filled in by folding; DefineValue hands both
  // to XNNPACK as static data.
  bool Static(int t) const { return IsConst(in_, t) || folded_values_.count(t) != 0; }

  // Float16 weights become constants once: their dequantised values stay in
  // the output tensor, which no node writes again.
  void FoldConstantDequantize() {
    for (int i = 0; i < static_cast<int>(in_.nodes_size()); ++i) {
      const NodeAndReg& nr = Node(i);
      if (nr.second.custom_name != nullptr || nr.second.builtin_code != builtin_code::kDequantize) continue;
      const int src = Input(i, 0);
      if (src < 0 || !IsConst(in_, src)) continue;
      // Runs the node's own kernel now, which needs the tensors to be allocated already. If it
      // fails the node is not folded and remains an ordinary step.
      if (in_.InvokeNode(i) != kTfLiteOk) continue;
      folded_.insert(i);
      folded_values_.insert(Output(i));
    }
  }

  // Decides what may enter a run, and DefineNode builds on the answer: it does not test ranks or
  // constant filters again and ignores the result of ActivationRange. An operator added here needs
  // a case there as well.
  bool Supported(int i) const {
    const NodeAndReg& nr = Node(i);
    if (nr.second.custom_name != nullptr) return false;
    const TfLiteNode& node = nr.first;
    // The count is tested first because Output reads the first entry without looking at the size.
    if (node.outputs->size != 1 || !IsFloat(in_, Output(i))) return false;
    float lo, hi;
    switch (Code(i)) {
      case builtin_code::kConv2d:
      case builtin_code::kDepthwiseConv2d: {
        // Filters and biases must be constant: XNNPACK packs them once.
        if (!IsFloat(in_, Input(i, 0), 4) || !Static(Input(i, 1))) return false;
        if (Input(i, 2) >= 0 && !Static(Input(i, 2))) return false;
        const auto act = Code(i) == builtin_code::kConv2d
                             ? static_cast<const TfLiteConvParams*>(node.builtin_data)->activation
                             : static_cast<const TfLiteDepthwiseConvParams*>(node.builtin_data)->activation;
        return ops::builtin::ActivationRange(act, &lo, &hi);
      }
      case builtin_code::kAveragePool2d: {
        const auto* p = static_cast<const TfLitePoolParams*>(node.builtin_data);
        // XNNPACK refuses a pooling window of a single element, so a 1x1 window stays on the
        // reference kernel.
        return IsFloat(in_, Input(i, 0), 4) && p->filter_width * p->filter_height > 1 &&
               ops::builtin::ActivationRange(p->activation, &lo, &hi);
      }
      case builtin_code::kAdd:
      case builtin_code::kMul: {
        // Add and Mul share this code by reading the activation as the first member of either
        // record. A missing record means no activation.
        const auto* act = static_cast<const TfLiteFusedActivation*>(node.builtin_data);
        return IsFloat(in_, Input(i, 0)) && IsFloat(in_, Input(i, 1)) &&
               ops::builtin::ActivationRange(act != nullptr ? *act : kTfLiteActNone, &lo, &hi);
      }
      case builtin_code::kRelu:
      case builtin_code::kHardSwish:
      case builtin_code::kLogistic:
        return IsFloat(in_, Input(i, 0));
      case builtin_code::kResizeBilinear:
        return IsFloat(in_, Input(i, 0), 4);
      default:
        return false;
    }
  }

  // Builds one runtime for nodes begin to end - 1. Null means XNNPACK refused some part, and Plan
  // falls back to the reference kernels; a memory shortage instead throws, up to ApplyXnnpack.
  std::unique_ptr<DelegatedRun> BuildRun(int begin, int end) {
    // Tensors that cross the run's boundary are external values.
    std::set<int> produced, consumed;
    for (int i = begin; i < end; ++i) {
      if (folded_.count(i) != 0) continue;
      produced.insert(Output(i));
      const TfLiteIntArray* a = Node(i).first.inputs;
      for (int k = 0; k < a->size; ++k) if (a->data[k] >= 0) consumed.insert(a->data[k]);
    }
    // Holds the model's outputs and whatever nodes outside the run read. The -1 of an absent input
    // may get in as well, but it matches no produced tensor.
    std::set<int> used_after(in_.outputs().begin(), in_.outputs().end());
    for (int i = 0; i < static_cast<int>(in_.nodes_size()); ++i) {
      if (i >= begin && i < end) continue;
      const TfLiteIntArray* a = Node(i).first.inputs;
      for (int k = 0; k < a->size; ++k) used_after.insert(a->data[k]);
    }
    // A tensor's position in this list is its external id. For 1 -> Conv -> 5 -> Relu -> 6, with 6
    // read later, consumed holds 1, 5 and the constant weights and produced holds 5 and 6, so the
    // list is {1, 6} and 5 stays inside XNNPACK.
    std::vector<int> externals;
    for (int t : consumed) if (produced.count(t) == 0 && !Static(t)) externals.push_back(t);
    for (int t : produced) if (used_after.count(t) != 0) externals.push_back(t);

    xnn_subgraph_t graph = nullptr;
    if (XnnpackCall([&] { return xnn_create_subgraph(static_cast<uint32_t>(externals.size()), 0, &graph); }) !=
        xnn_status_success) {
      return nullptr;
    }
    // Deletes the subgraph on every way out, including success, as a finished runtime no longer
    // needs it.
    std::unique_ptr<xnn_subgraph, decltype(&xnn_delete_subgraph)> owner(graph, &xnn_delete_subgraph);
    // Ids belong to one subgraph; those of the previous run would name other values here.
    ids_.clear();
    // Externals are defined before the nodes so that Id finds them instead of defining them as
    // internal values.
    for (size_t e = 0; e < externals.size(); ++e) {
      const int t = externals[e];
      const uint32_t flags = produced.count(t) != 0 ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : XNN_VALUE_FLAG_EXTERNAL_INPUT;
      if (!DefineValue(graph, t, static_cast<uint32_t>(e), flags)) return nullptr;
    }
    for (int i = begin; i < end; ++i) {
      if (folded_.count(i) != 0) continue;
      if (!DefineNode(graph, i)) return nullptr;
    }
    // The run owns the runtime from the moment XNNPACK hands it out.
    auto run = std::make_unique<XnnpackRun>();
    if (XnnpackCall([&] { return xnn_create_runtime_v2(graph, nullptr, 0, run->slot()); }) != xnn_status_success) {
      return nullptr;
    }
    // The ids repeat those of the definition loop. XNNPACK keeps these pointers and Invoke works
    // directly on the interpreter's tensors, so their memory must stay in place while the run is
    // in use.
    std::vector<xnn_external_value> values;
    for (size_t e = 0; e < externals.size(); ++e) {
      values.push_back(xnn_external_value{static_cast<uint32_t>(e), in_.tensor(externals[e])->data.raw});
    }
    // What setup allocates hangs on the runtime at once: the run frees it.
    if (xnn_setup_runtime(*run->slot(), values.size(), values.data()) != xnn_status_success) return nullptr;
    return run;
  }

  bool DefineValue(xnn_subgraph_t graph, int t, uint32_t external_id, uint32_t flags) {
    const TfLiteTensor* x = in_.tensor(t);
    std::vector<size_t> dims(x->dims->data, x->dims->data + x->dims->size);
    // A data pointer makes the value a constant for XNNPACK, so tensors whose contents arrive only
    // at run time must pass null.
    const void* data = Static(t) ? x->data.raw : nullptr;
    uint32_t id = 0;
    if (xnn_define_tensor_value(graph, xnn_datatype_fp32, dims.size(), dims.data(), data, external_id,
                                flags, &id) != xnn_status_success) {
      return false;
    }
    ids_[t] = id;
    return true;
  }

  // The value of tensor t, defining it as internal (or static) on first use.
  bool Id(xnn_subgraph_t graph, int t, uint32_t* id) {
    // XNNPACK's convolutions take the invalid id as "no bias".
    if (t < 0) {
      *id = XNN_INVALID_VALUE_ID;
      return true;
    }
    auto it = ids_.find(t);
    if (it == ids_.end()) {
      if (!DefineValue(graph, t, XNN_INVALID_VALUE_ID, 0)) return false;
      it = ids_.find(t);
    }
    *id = it->second;
    return true;
  }

  bool DefineNode(xnn_subgraph_t graph, int i) {
    const TfLiteNode& node = Node(i).first;
    uint32_t a, b, c, out;
    if (!Id(graph, Input(i, 0), &a) || !Id(graph, Output(i), &out)) return false;
    const TfLiteTensor* x = in_.tensor(Input(i, 0));
    float lo = -kInf, hi = kInf;
    uint32_t top, bottom, left, right;
    switch (Code(i)) {
      case builtin_code::kConv2d: {
        const auto* p = static_cast<const TfLiteConvParams*>(node.builtin_data);
        if (!Id(graph, Input(i, 1), &b) || !Id(graph, Input(i, 2), &c)) return false;
        const TfLiteTensor* w = in_.tensor(Input(i, 1));
        ops::builtin::ActivationRange(p->activation, &lo, &hi);
        // Dimension 1 is the height and 2 the width, in input and filter alike. The results go to
        // XNNPACK clockwise: top, right, bottom, left.
        Pads(p->padding, x->dims->data[1], w->dims->data[1], p->stride_height, p->dilation_height_factor, &top, &bottom);
        Pads(p->padding, x->dims->data[2], w->dims->data[2], p->stride_width, p->dilation_width_factor, &left, &right);
        // The filter is laid out as output channels, height, width, input channels, so with a
        // single group dimensions 3 and 0 are the channel counts.
        return xnn_define_convolution_2d(graph, top, right, bottom, left, w->dims->data[1], w->dims->data[2],
                                         p->stride_height, p->stride_width, p->dilation_height_factor,
                                         p->dilation_width_factor, 1, w->dims->data[3], w->dims->data[0], lo, hi,
                                         a, b, c, out, 0) == xnn_status_success;
      }
      case builtin_code::kDepthwiseConv2d: {
        const auto* p = static_cast<const TfLiteDepthwiseConvParams*>(node.builtin_data);
        if (!Id(graph, Input(i, 1), &b) || !Id(graph, Input(i, 2), &c)) return false;
        const TfLiteTensor* w = in_.tensor(Input(i, 1));
        ops::builtin::ActivationRange(p->activation, &lo, &hi);
        Pads(p->padding, x->dims->data[1], w->dims->data[1], p->stride_height, p->dilation_height_factor, &top, &bottom);
        Pads(p->padding, x->dims->data[2], w->dims->data[2], p->stride_width, p->dilation_width_factor, &left, &right);
        const int ic = x->dims->data[3];
        // The filter's last dimension is input channels times depth multiplier: 32 over 16 input
        // channels gives a multiplier of 2.
        return xnn_define_depthwise_convolution_2d(graph, top, right, bottom, left, w->dims->data[1],
                                                   w->dims->data[2], p->stride_height, p->stride_width,
                                                   p->dilation_height_factor, p->dilation_width_factor,
                                                   w->dims->data[3] / ic, ic, lo, hi, a, b, c, out,
                                                   0) == xnn_status_success;
      }
      case builtin_code::kAveragePool2d: {
        const auto* p = static_cast<const TfLitePoolParams*>(node.builtin_data);
        ops::builtin::ActivationRange(p->activation, &lo, &hi);
        Pads(p->padding, x->dims->data[1], p->filter_height, p->stride_height, 1, &top, &bottom);
        Pads(p->padding, x->dims->data[2], p->filter_width, p->stride_width, 1, &left, &right);
        return xnn_define_average_pooling_2d(graph, top, right, bottom, left, p->filter_height, p->filter_width,
                                             p->stride_height, p->stride_width, lo, hi, a, out,
                                             0) == xnn_status_success;
      }
      case builtin_code::kAdd:
      case builtin_code::kMul: {
        if (!Id(graph, Input(i, 1), &b)) return false;
        const auto* act = static_cast<const TfLiteFusedActivation*>(node.builtin_data);
        ops::builtin::ActivationRange(act != nullptr ? *act : kTfLiteActNone, &lo, &hi);
        return (Code(i) == builtin_code::kAdd ? xnn_define_add2 : xnn_define_multiply2)(
                   graph, lo, hi, a, b, out, 0) == xnn_status_success;
      }
      case builtin_code::kRelu:
        // Relu is a clamp without an upper bound: -3 becomes 0 and 7 stays 7.
        return xnn_define_clamp(graph, 0.0f, kInf, a, out, 0) == xnn_status_success;
      case builtin_code::kHardSwish:
        return xnn_define_hardswish(graph, a, out, 0) == xnn_status_success;
      case builtin_code::kLogistic:
        return xnn_define_sigmoid(graph, a, out, 0) == xnn_status_success;
      case builtin_code::kResizeBilinear: {
        const auto* p = static_cast<const TfLiteResizeBilinearParams*>(node.builtin_data);
        // The target size comes from the output tensor's current shape, not from the node's size
        // input.
        const TfLiteTensor* y = in_.tensor(Output(i));
        // Without a flag XNNPACK samples at half-pixel centres, so that option clears the flags,
        // and legacy mode serves a missing record or one with neither option set. align_corners is
        // tested last and wins if both are set.
        uint32_t flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
        if (p != nullptr && p->half_pixel_centers) flags = 0;
        if (p != nullptr && p->align_corners) flags = XNN_FLAG_ALIGN_CORNERS;
        return xnn_define_static_resize_bilinear_2d(graph, y->dims->data[1], y->dims->data[2], a, out,
                                                    flags) == xnn_status_success;
      }
      default:
        return false;
    }
  }

  Interpreter& in_;
  // Nodes computed while planning, which get no step, and below them the tensors they filled.
  std::set<int> folded_;
  std::set<int> folded_values_;
  // XNNPACK value id of each tensor defined so far in the current subgraph.
  std::map<int, uint32_t> ids_;
};

}  // namespace

TfLiteStatus ApplyXnnpack(Interpreter& interpreter, std::vector<ExecutionStep>* plan, int* delegated) {
  // Steps gather in a local vector, so *plan keeps its contents when an error is returned;
  // *delegated may already have changed.
  std::vector<ExecutionStep> steps;
  try {
    // Without it the graph would run on the reference kernels, silently slower.
    if (!XnnpackReady()) {
      interpreter.error_reporter()->Report("The fast backend cannot be set up.");
      return kTfLiteError;
    }
    if (Planner(interpreter).Plan(&steps, delegated) != kTfLiteOk) return kTfLiteError;
  } catch (const std::bad_alloc&) {
    interpreter.error_reporter()->Report("Out of memory applying the fast backend.");
    return kTfLiteError;
  }
  *plan = std::move(steps);
  return kTfLiteOk;
}

}  // namespace tflite
