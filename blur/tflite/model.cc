/*
 * Turns a serialized model into plain vectors of tensors, operator codes and operators, checking
 * what the flatbuffer verifier does not. The entry point checks the buffer's size and structure,
 * and only then do the readers walk it, since they follow its offsets directly. They report bad
 * content by throwing, and the entry point turns that into a message and a null result. Constant
 * tensor data is not copied but points into the caller's buffer, which must therefore outlive the
 * model.
 */
#include "blur/tflite/model.h"

#include <flatbuffers/flatbuffers.h>

#include <limits>
#include <string>

#include "blur/tflite/tensor_size.h"
#include "model_schema_generated.h"

namespace tflite {
namespace {

// Largest tensor we accept; keeps every size computation far from overflow.
constexpr int64_t kMaxTensorBytes = int64_t{1} << 31;

// Internal to the readers: it is caught in VerifyAndBuildFromBuffer and does not reach the caller.
struct ReadError {
  std::string message;
};

TfLiteType ToType(fb::TensorType t) {
  switch (t) {
    case fb::TensorType::FLOAT32: return kTfLiteFloat32;
    case fb::TensorType::FLOAT16: return kTfLiteFloat16;
    case fb::TensorType::INT32: return kTfLiteInt32;
    case fb::TensorType::UINT8: return kTfLiteUInt8;
    case fb::TensorType::INT64: return kTfLiteInt64;
    case fb::TensorType::BOOL: return kTfLiteBool;
    case fb::TensorType::INT16: return kTfLiteInt16;
    case fb::TensorType::INT8: return kTfLiteInt8;
    case fb::TensorType::FLOAT64: return kTfLiteFloat64;
    // ReadTensor turns this value into an error, so one such tensor makes the whole model fail to
    // load.
    default: return kTfLiteNoType;  // strings and complex numbers are not run here
  }
}

TfLitePadding ToPadding(fb::Padding p) {
  switch (p) {
    case fb::Padding::SAME: return kTfLitePaddingSame;
    case fb::Padding::VALID: return kTfLitePaddingValid;
  }
  // Reached when the file holds a number outside the enum, which structural verification does not
  // rule out. PlanAxis refuses the unknown value later.
  return kTfLitePaddingUnknown;
}

TfLiteFusedActivation ToActivation(fb::ActivationFunctionType a) {
  // Relies on both enums using the same numbers. Values are not checked here; ActivationRange
  // rejects those a float kernel cannot fuse.
  return static_cast<TfLiteFusedActivation>(static_cast<int>(a));
}

// Copies a list of tensor indices and throws on any outside 0 to limit - 1, so later code can
// index the tensor vector directly. A missing list counts as empty. With allow_absent, -1 is kept
// as the mark of an omitted optional input, such as a bias.
std::vector<int> ReadIndices(const flatbuffers::Vector<int32_t>* v, size_t limit, bool allow_absent,
                             const char* what) {
  std::vector<int> out;
  if (v == nullptr) return out;
  out.reserve(v->size());
  for (const int32_t i : *v) {
    const bool absent = allow_absent && i == -1;
    if (!absent && (i < 0 || static_cast<size_t>(i) >= limit)) {
      throw ReadError{std::string(what) + " refers to tensor " + std::to_string(i) + " of " +
                      std::to_string(limit)};
    }
    out.push_back(i);
  }
  return out;
}

// The options table of the operator's options type; the verifier lets a
// type without its table through.
template <typename T>
const T& Options(const T* table, const char* kind) {
  if (table == nullptr) throw ReadError{std::string("an operator's ") + kind + " are missing"};
  return *table;
}

// The records are filled by position, with width before height. Swapping the two would still
// compile but would transpose the strides or dilations.
BuiltinOptionsData ReadOptions(const fb::Operator& op) {
  switch (op.builtin_options_type()) {
    case fb::BuiltinOptions::Conv2DOptions: {
      const auto& o = Options(op.builtin_options_as_Conv2DOptions(), "Conv2DOptions");
      return TfLiteConvParams{ToPadding(o.padding()), o.stride_w(), o.stride_h(),
                              ToActivation(o.fused_activation_function()),
                              o.dilation_w_factor(), o.dilation_h_factor()};
    }
    case fb::BuiltinOptions::DepthwiseConv2DOptions: {
      const auto& o = Options(op.builtin_options_as_DepthwiseConv2DOptions(), "DepthwiseConv2DOptions");
      return TfLiteDepthwiseConvParams{ToPadding(o.padding()), o.stride_w(), o.stride_h(),
                                       o.depth_multiplier(),
                                       ToActivation(o.fused_activation_function()),
                                       o.dilation_w_factor(), o.dilation_h_factor()};
    }
    case fb::BuiltinOptions::Pool2DOptions: {
      const auto& o = Options(op.builtin_options_as_Pool2DOptions(), "Pool2DOptions");
      return TfLitePoolParams{ToPadding(o.padding()), o.stride_w(), o.stride_h(),
                              o.filter_width(), o.filter_height(),
                              ToActivation(o.fused_activation_function())};
    }
    case fb::BuiltinOptions::AddOptions:
      return TfLiteAddParams{
          ToActivation(Options(op.builtin_options_as_AddOptions(), "AddOptions").fused_activation_function())};
    case fb::BuiltinOptions::MulOptions:
      return TfLiteMulParams{
          ToActivation(Options(op.builtin_options_as_MulOptions(), "MulOptions").fused_activation_function())};
    case fb::BuiltinOptions::ResizeBilinearOptions: {
      const auto& o = Options(op.builtin_options_as_ResizeBilinearOptions(), "ResizeBilinearOptions");
      return TfLiteResizeBilinearParams{o.align_corners(), o.half_pixel_centers()};
    }
    default:
      // Operators with no options, or with a type not listed above, load without error and carry
      // an empty variant.
      return std::monostate{};
  }
}

TensorData ReadTensor(const fb::Tensor& t, const fb::Model& model) {
  TensorData out;
  out.type = ToType(t.type());
  if (out.type == kTfLiteNoType) throw ReadError{"tensor of unsupported type"};
  if (t.name() != nullptr) out.name = t.name()->str();
  // A tensor without a shape, or with an empty one, counts as a scalar of one element.
  int64_t elements = 1;
  if (t.shape() != nullptr) {
    if (t.shape()->size() > 6) throw ReadError{"tensor '" + out.name + "' has more than 6 dimensions"};
    for (const int32_t d : *t.shape()) {
      // Must come before the multiplication, as a negative product would slip under the size
      // limit.
      if (d < 0) throw ReadError{"tensor '" + out.name + "' has a negative dimension"};
      out.shape.push_back(d);
      elements *= d;
      // Checking after each dimension keeps the byte count at no more than 2^31 before the next
      // multiplication, so the product stays below 2^62 and cannot overflow. For float32,
      // [1024,1024,1024] needs 2^32 bytes and is refused at the third dimension.
      if (elements * static_cast<int64_t>(TypeSize(out.type)) > kMaxTensorBytes) {
        throw ReadError{"tensor '" + out.name + "' is too large"};
      }
    }
  }
  const auto* buffers = model.buffers();
  const uint32_t b = t.buffer();
  if (buffers == nullptr || b >= buffers->size()) {
    // Buffer 0 is the format's convention for no data, so it is accepted even when the model has
    // no buffer list.
    if (b != 0) throw ReadError{"tensor '" + out.name + "' refers to a missing buffer"};
    return out;
  }
  const fb::Buffer* buffer = buffers->Get(b);
  if (buffer->offset() != 0 || buffer->size() != 0) {
    throw ReadError{"tensor '" + out.name + "' keeps its data outside the flatbuffer"};
  }
  if (buffer->data() != nullptr && buffer->data()->size() != 0) {
    const size_t expected = static_cast<size_t>(elements) * TypeSize(out.type);
    // Kernels index by shape, not by data size, so the two must agree exactly: [2,3] of float32
    // needs 24 bytes. Absent or empty data is not an error; it marks a tensor that is not
    // constant.
    if (buffer->data()->size() != expected) {
      throw ReadError{"tensor '" + out.name + "' has " + std::to_string(buffer->data()->size()) +
                      " bytes of data, its shape needs " + std::to_string(expected)};
    }
    out.data = buffer->data()->data();
    out.data_size = expected;
  }
  return out;
}

// The order matters: operator codes and tensors are read first because the operators' indices are
// checked against their counts.
ModelData Read(const fb::Model& model) {
  ModelData out;
  if (model.description() != nullptr) out.description = model.description()->str();
  if (model.operator_codes() != nullptr) {
    for (const fb::OperatorCode* c : *model.operator_codes()) {
      OperatorCodeData code;
      // Codes below 127 were first stored in the one-byte field; newer writers fill both.
      code.builtin_code = std::max<int32_t>(c->builtin_code(), c->deprecated_builtin_code());
      if (c->custom_code() != nullptr) code.custom_code = c->custom_code()->str();
      code.version = c->version();
      out.operator_codes.push_back(std::move(code));
    }
  }
  if (model.subgraphs() == nullptr || model.subgraphs()->size() == 0) {
    throw ReadError{"the model has no subgraph"};
  }
  // Only the first subgraph is loaded; any others are ignored.
  const fb::SubGraph& graph = *model.subgraphs()->Get(0);
  if (graph.tensors() != nullptr) {
    for (const fb::Tensor* t : *graph.tensors()) out.tensors.push_back(ReadTensor(*t, model));
  }
  const size_t n = out.tensors.size();
  out.inputs = ReadIndices(graph.inputs(), n, false, "a graph input");
  out.outputs = ReadIndices(graph.outputs(), n, false, "a graph output");
  if (graph.operators() != nullptr) {
    for (const fb::Operator* op : *graph.operators()) {
      OperatorData o;
      o.opcode_index = op->opcode_index();
      if (o.opcode_index >= out.operator_codes.size()) {
        throw ReadError{"an operator refers to operator code " + std::to_string(o.opcode_index) +
                        " of " + std::to_string(out.operator_codes.size())};
      }
      o.inputs = ReadIndices(op->inputs(), n, true, "an operator input");
      o.outputs = ReadIndices(op->outputs(), n, false, "an operator output");
      for (const int t : o.outputs) {
        // Constant data lies in the caller's read-only buffer, so no operator may have it as its
        // output. The lookup needs no range check because ReadIndices has just done it and does
        // not allow -1 for outputs.
        if (out.tensors[t].data != nullptr) throw ReadError{"an operator writes a constant tensor"};
      }
      o.options = ReadOptions(*op);
      if (op->custom_options() != nullptr) {
        // Custom options are copied, unlike tensor data, so they do not depend on the buffer's
        // lifetime.
        o.custom_options.assign(op->custom_options()->begin(), op->custom_options()->end());
      }
      out.operators.push_back(std::move(o));
    }
  }
  return out;
}

}  // namespace

// Returns null on every failure it detects. The caller keeps ownership of the buffer and must
// leave it unchanged while the model is in use.
std::unique_ptr<FlatBufferModel> FlatBufferModel::VerifyAndBuildFromBuffer(
    const char* caller_owned_buffer, size_t buffer_size, TfLiteVerifier* extra_verifier,
    ErrorReporter* error_reporter) {
  ErrorReporter* reporter = error_reporter != nullptr ? error_reporter : DefaultErrorReporter();
  if (caller_owned_buffer == nullptr || buffer_size == 0) {
    reporter->Report("The model is empty.");
    return nullptr;
  }
  // flatbuffers offsets are 32-bit; the verifier refuses larger buffers too.
  if (buffer_size >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    reporter->Report("The model is too large (%zu bytes).", buffer_size);
    return nullptr;
  }
  if (extra_verifier != nullptr &&
      !extra_verifier->Verify(caller_owned_buffer, static_cast<int>(buffer_size), reporter)) {
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(caller_owned_buffer);
  flatbuffers::Verifier verifier(bytes, buffer_size);
  // Has to succeed before GetModel is used, because the generated accessors do not check offsets
  // against the buffer's end.
  if (!fb::VerifyModelBuffer(verifier)) {
    reporter->Report("The model is not a valid flatbuffer model.");
    return nullptr;
  }
  // Read runs before the model object is built, so a throw leaves no half-built model. Running out
  // of memory is reported in the same way as bad content.
  try {
    return std::unique_ptr<FlatBufferModel>(
        new FlatBufferModel(Read(*fb::GetModel(bytes)), reporter));
  } catch (const ReadError& e) {
    reporter->Report("Invalid model: %s.", e.message.c_str());
  } catch (const std::bad_alloc&) {
    reporter->Report("Out of memory reading the model.");
  }
  return nullptr;
}

}  // namespace tflite
