// The legacy generation's layer lines (sonaro/nn/nn_description_line.h): its
// own set of types and layer ids, and its own keys for some of them.

#include "sonaro/nn/nn_description_line.h"

#include <cstring>
#include <set>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// One type of line: its layer, the keys of the tokens from token 2 on (after
// the "isize size" pair of the types that lead with it), and for types
// without a layer of their own, no layer.
struct line_kind_t {
  const char* type;
  int id;      // -1: the type makes no layer
  bool sized;  // leads with "isize size"
  std::vector<const char*> keys;
};

const std::vector<line_kind_t>& line_kinds() {
  static const std::vector<line_kind_t> kinds = {
      {"vantor:ctx_linear", LAYER_CTX_LINEAR, false, {"act", "isize", "size", "ctx_size", "stride"}},
      {"vantor:torchlstm", LAYER_LSTM, true, {}},
      {"vantor:torchbilstm", LAYER_LSTM, true, {}},
      {"vantor:torchgru", LAYER_GRU, true, {}},
      {"vantor:torchbigru", LAYER_GRU, true, {}},
      {"vantor:act", LAYER_ACT, false, {"act"}},
      {"vantor:bn1d", LAYER_BATCH_NORM_1D, false, {"num_features"}},
      {"vantor:bn2d", LAYER_BATCH_NORM_2D, false, {"num_features"}},
      {"vantor:conv1d", LAYER_CONV1D, false, {"isize", "size", "kernel", "stride", "padding", "dilation", "groups"}},
      {"vantor:conv2d",
       LAYER_CONV2D,
       false,
       {"act", "in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "pad_mode", "dil_h", "dil_w"}},
      {"vantor:maxpool2d",
       LAYER_MAX_POOL2D,
       false,
       {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "dil_h", "dil_w"}},
      {"vantor:avgpool2d", LAYER_AVG_POOL2D, false, {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w"}},
      {"vantor:embedding", LAYER_EMBEDDING, true, {}},
      {"vantor:attlinear", LAYER_ATT_LINEAR, true, {}},
      {"vantor:residual", LAYER_RESIDUAL, false, {}},
      {"vantor:lstm", -1, true, {}},
      {"vantor:bilstm", -1, true, {}},
  };
  return kinds;
}

const std::set<std::string>& linear_types() {
  static const std::set<std::string> types = {"vantor:linear",     "vantor:sigmoid", "vantor:relu",
                                              "vantor:tanh",       "vantor:softmax", "vantor:log_softmax",
                                              "vantor:logsoftmax", "vantor:none"};
  return types;
}

const line_kind_t* find_kind(const std::string& type) {
  for (const line_kind_t& kind : line_kinds())
    if (type == kind.type) return &kind;
  return nullptr;
}

[[noreturn]] void refuse(const std::string& tag, const std::string& text) {
  SONARO_LOG(LOG_ERROR) << tag << ":" << text;
  throw model_not_found_exception();
}

}  // namespace

nn_description_line_t parse_description_line(const std::vector<std::string>& t, const std::string& line, int number,
                                             const std::string& tag) {
  if (t.empty()) refuse(tag, "Empty layer line " + std::to_string(number));
  const std::string& type = t[0];
  nn_description_line_t out;
  nn_params_t& p = out.params;
  const bool linear = linear_types().count(type) != 0;
  const line_kind_t* kind = linear ? nullptr : find_kind(type);
  if (!linear && !kind) refuse(tag, "Unknown NN type: " + type);
  if (kind && kind->id == -1)
    // No layer of its own: its tensors would be fed to the layer before it.
    refuse(tag, "Unsupported NN type: " + type + " in line " + std::to_string(number));
  if (type == "vantor:conv1d" && t.size() != 8) {
    SONARO_LOG(LOG_ERROR) << tag << ":Conv1d error num args: " << t.size();
    throw incorrect_use_exception("");
  }
  const bool sized = linear || kind->sized;
  // Reading past the given tokens would take values that are not there.
  const size_t needed = 1 + (sized ? 2 : 0) + (kind ? kind->keys.size() : 0) + (type == "vantor:residual" ? 1 : 0);
  if (t.size() < needed)
    refuse(tag, "Too few tokens for " + type + " (" + std::to_string(t.size()) + " of " + std::to_string(needed) +
                    ") in line " + std::to_string(number) + ": " + line);
  if (sized) {
    p.emplace_back("isize", t[1]);
    p.emplace_back("size", t[2]);
  }
  if (linear) {
    out.type = LAYER_LINEAR;
    p.emplace_back("act", type.substr(std::strlen("vantor:")));
    return out;
  }
  out.type = static_cast<uint32_t>(kind->id);
  size_t next = sized ? 3 : 1;
  for (const char* key : kind->keys) p.emplace_back(key, t[next++]);
  if (type == "vantor:torchbilstm" || type == "vantor:torchbigru") p.emplace_back("type", "bi");
  if (type == "vantor:residual") p.emplace_back(t[1], "");
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
