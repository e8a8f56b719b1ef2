/*
 * Turns parsed model data into a ready-made Interpreter: tensors first, then the context that
 * points at them, then one node per operator with its registration, index arrays and options. Init
 * functions run last for each node, since they receive the context and the options. The half-built
 * interpreter is held by a unique_ptr and reaches the caller only at the end, so an error return
 * or a failed allocation destroys it and whatever it already owns.
 */
#include "blur/tflite/interpreter_builder.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "blur/tflite/tensor_size.h"

namespace tflite {
namespace {

TfLiteIntArray* ToArray(const std::vector<int>& v) {
  TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(v.size()));
  // Turns a null result into the exception that operator() catches, so callers need no check of
  // their own.
  if (a == nullptr) throw std::bad_alloc();
  std::copy(v.begin(), v.end(), a->data);
  return a;
}

// The options record a built-in operator expects, or monostate when it takes none.
template <class T>
constexpr bool kIsParams = !std::is_same_v<T, std::monostate>;

// builtin_data reaches the kernel as a void pointer, so a record of the wrong kind has to be
// caught here: a kConv2d node carrying TfLitePoolParams is refused. Add, Mul and ResizeBilinear
// may also come without options, and their builtin_data then stays null. Codes not listed pass
// unchecked.
bool OptionsFit(int32_t code, const BuiltinOptionsData& options) {
  switch (code) {
    case builtin_code::kConv2d: return std::holds_alternative<TfLiteConvParams>(options);
    case builtin_code::kDepthwiseConv2d: return std::holds_alternative<TfLiteDepthwiseConvParams>(options);
    case builtin_code::kAveragePool2d: return std::holds_alternative<TfLitePoolParams>(options);
    case builtin_code::kAdd: return std::holds_alternative<TfLiteAddParams>(options) ||
                                    std::holds_alternative<std::monostate>(options);
    case builtin_code::kMul: return std::holds_alternative<TfLiteMulParams>(options) ||
                                    std::holds_alternative<std::monostate>(options);
    case builtin_code::kResizeBilinear:
      return std::holds_alternative<TfLiteResizeBilinearParams>(options) ||
             std::holds_alternative<std::monostate>(options);
    default: return true;
  }
}

}  // namespace

InterpreterBuilder::InterpreterBuilder(const FlatBufferModel& model, const OpResolver& op_resolver)
    : model_(model), resolver_(op_resolver) {}

TfLiteStatus InterpreterBuilder::operator()(std::unique_ptr<Interpreter>* out) {
  out->reset();
  ErrorReporter* reporter = model_.error_reporter();
  const ModelData& data = model_.data();
  try {
    // The constructor is private and open to this class as a friend, which std::make_unique is
    // not.
    std::unique_ptr<Interpreter> interp(new Interpreter(reporter, resolver_.UsesDefaultDelegate()));
    const size_t n = data.tensors.size();
    // The vectors get their full size up front because addresses inside them are kept:
    // context_.tensors points at the tensor table and each t.name at a string in names_. Growing
    // either later would leave those pointers dangling.
    interp->tensors_.resize(n);
    interp->storage_.resize(n);
    interp->names_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const TensorData& src = data.tensors[i];
      TfLiteTensor& t = interp->tensors_[i];
      t.type = src.type;
      t.dims = ToArray(src.shape);
      t.bytes = TensorBytes(t.dims, t.type);
      interp->names_[i] = src.name;
      t.name = interp->names_[i].c_str();
      if (src.data != nullptr) {
        // Copied so kernels always see aligned data, whatever the caller's buffer.
        interp->storage_[i] = std::make_unique<TensorStorage>(src.data_size);
        std::memcpy(interp->storage_[i]->data(), src.data, src.data_size);
        t.data.raw = interp->storage_[i]->data();
        // This mark makes AllocateBuffers skip the tensor, so the copied data stays in place, and
        // makes ResizeTensorImpl refuse to change its shape.
        t.allocation_type = kTfLiteMmapRo;
      } else {
        // No buffer yet: data stays null until AllocateTensors.
        t.allocation_type = kTfLiteArenaRw;
      }
    }
    interp->context_.tensors = interp->tensors_.data();
    interp->context_.tensors_size = n;
    interp->inputs_ = data.inputs;
    interp->outputs_ = data.outputs;
    for (size_t i = 0; i < data.operators.size(); ++i) {
      const OperatorData& op = data.operators[i];
      const OperatorCodeData& code = data.operator_codes[op.opcode_index];
      const TfLiteRegistration* reg =
          code.builtin_code == builtin_code::kCustom
              ? resolver_.FindOp(code.custom_code.c_str(), code.version)
              : resolver_.FindOp(code.builtin_code, code.version);
      if (reg == nullptr) {
        if (code.builtin_code == builtin_code::kCustom) {
          reporter->Report("Encountered unresolved custom op: %s.", code.custom_code.c_str());
        } else {
          reporter->Report("Didn't find op for builtin opcode %d version '%d'.", code.builtin_code,
                           code.version);
        }
        return kTfLiteError;
      }
      if (!OptionsFit(code.builtin_code, op.options)) {
        reporter->Report("Node number %zu has options of the wrong kind for its operator.", i);
        return kTfLiteError;
      }
      TfLiteNode node{};
      // The node joins the interpreter before its arrays exist, so if a later allocation throws,
      // the destructor frees those already made.
      interp->nodes_.emplace_back(node, *reg);
      if (reg->custom_name != nullptr) {
        // The resolver may go before the interpreter: keep our own copy of the name.
        auto name = std::make_shared<std::string>(reg->custom_name);
        interp->nodes_.back().second.custom_name = name->c_str();
        // The string sits on the heap behind a shared_ptr, so c_str() stays valid while node_data_
        // grows.
        interp->node_data_.push_back(std::move(name));
      }
      // Taken after emplace_back, which may move the nodes; the reference must not be kept into
      // the next round.
      TfLiteNode& dst = interp->nodes_.back().first;
      dst.inputs = ToArray(op.inputs);
      dst.outputs = ToArray(op.outputs);
      std::visit(
          [&](const auto& params) {
            using T = std::decay_t<decltype(params)>;
            if constexpr (kIsParams<T>) {
              auto copy = std::make_shared<T>(params);
              dst.builtin_data = copy.get();
              interp->node_data_.push_back(std::move(copy));
            }
          },
          op.options);
      if (code.builtin_code == builtin_code::kCustom) {
        // Points into the model's own bytes, not a copy, which is why the model has to outlive the
        // interpreter.
        dst.custom_initial_data = op.custom_options.empty() ? nullptr : op.custom_options.data();
        dst.custom_initial_data_size = static_cast<int>(op.custom_options.size());
      }
      if (reg->init != nullptr) {
        const char* buf = code.builtin_code == builtin_code::kCustom
                              ? reinterpret_cast<const char*>(dst.custom_initial_data)
                              : static_cast<const char*>(dst.builtin_data);
        // A built-in's init gets a pointer to its options struct with length 0; a custom one gets
        // its raw option bytes and their count.
        const size_t len = code.builtin_code == builtin_code::kCustom ? op.custom_options.size() : 0;
        dst.user_data = reg->init(&interp->context_, buf, len);
      }
    }
    *out = std::move(interp);
    return kTfLiteOk;
  } catch (const std::bad_alloc&) {
    reporter->Report("Out of memory building the interpreter.");
    return kTfLiteError;
  }
}

}  // namespace tflite
