/*
 * Turns one tokenised line of a network description into a layer type id and an ordered list of
 * key and value strings. parse_description_line first names the common isize and size tokens, then
 * walks a chain of type names whose branches set the id, check the token count where they need one
 * and name the remaining tokens. Values stay text here: no number is parsed or range-checked. A
 * line that is refused is logged and ends in an exception, so a returned result has a recognised
 * type.
 */
#include "sonaro/nn/nn_description_line.h"

#include <initializer_list>
#include <set>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Types whose line carries no leading "isize size" pair.
const std::set<std::string>& unsized_types() {
  static const std::set<std::string> types = {"vantor:conv2d", "vantor:avgpool2d", "vantor:maxpool2d",
                                              "vantor:act",    "vantor:residual",  "vantor:conv1d",
                                              "vantor:ctx_linear", "vantor:bn1d",  "vantor:layernorm",
                                              "vantor:bn2d"};
  return types;
}

const std::set<std::string>& linear_types() {
  static const std::set<std::string> types = {"vantor:linear",      "vantor:sigmoid",    "vantor:relu",
                                              "vantor:tanh",        "vantor:softmax",    "vantor:log_softmax",
                                              "vantor:logsoftmax",  "vantor:none"};
  return types;
}

[[noreturn]] void refuse_count(const std::string& tag, const std::string& name, size_t count) {
  // The logged count includes the type token.
  SONARO_LOG(LOG_ERROR) << tag << ":" << name << " error num args: " << count;
  throw incorrect_use_exception("");
}

// `least` counts the type token too. It is only a lower bound: surplus tokens raise no error here.
void require_tokens(const std::vector<std::string>& t, size_t least, const std::string& line, int number,
                    const std::string& tag) {
  if (t.size() >= least) return;
  // Reading past the given tokens would take arguments that are not there.
  SONARO_LOG(LOG_ERROR) << tag << ":Too few tokens for " << t[0] << " (" << t.size() << " of " << least
                        << ") in line " << number << ": " << line;
  throw incorrect_use_exception("");
}

// Pairs named by the line's tokens, in order: (key, t[index]).
void add(nn_params_t& p, const std::vector<std::string>& t, std::initializer_list<const char*> keys, size_t first) {
  // t[first++] is not bounds-checked, so the token count has to be established before the call.
  for (const char* key : keys) p.emplace_back(key, t[first++]);
}

}  // namespace

nn_description_line_t parse_description_line(const std::vector<std::string>& t, const std::string& line, int number,
                                             const std::string& tag) {
  if (t.empty()) {
    SONARO_LOG(LOG_ERROR) << tag << ":Empty layer line " << number;
    throw incorrect_use_exception("");
  }
  const std::string& type = t[0];
  const auto need = [&](size_t least) { require_tokens(t, least, line, number, tag); };
  nn_description_line_t out;
  nn_params_t& p = out.params;
  // Types outside the set get the pair only when both tokens are there. This is why mha and cnn1d
  // need no entry in the set: their lines hold exactly two tokens.
  if (!unsized_types().count(type) && t.size() >= 3) add(p, t, {"isize", "size"}, 1);

  if (linear_types().count(type)) {
    out.type = 0;
    p.emplace_back("act", type.substr(type.find(':') + 1));
  } else if (type == "vantor:ctx_linear") {
    need(6);
    out.type = 1;
    // The act token comes first here, so isize and size sit at tokens 2 and 3; the common pair,
    // taken from 1 and 2, would misname them.
    add(p, t, {"act", "isize", "size", "ctx_size", "stride"}, 1);
  } else if (type == "vantor:torchlstm" || type == "vantor:torchbilstm") {
    out.type = 2;
    // Both directions share id 2; only this extra pair tells them apart.
    if (type == "vantor:torchbilstm") p.emplace_back("type", "bi");
  } else if (type == "vantor:torchgru" || type == "vantor:torchbigru") {
    out.type = 3;
    if (type == "vantor:torchbigru") p.emplace_back("type", "bi");
  } else if (type == "vantor:act") {
    need(2);
    out.type = 4;
    add(p, t, {"act"}, 1);
  } else if (type == "vantor:layernorm") {
    need(2);
    out.type = 5;
    add(p, t, {"num_features"}, 1);
    if (t.size() >= 3) p.emplace_back(t[2], "true");
  } else if (type == "vantor:relposenc") {
    need(3);
    out.type = 6;
    add(p, t, {"num_features", "n_heads"}, 1);
  } else if (type == "vantor:selfatt") {
    need(3);
    out.type = 7;
    // The common pair above has already named the same tokens: for values 256 and 4 the list holds
    // isize 256, size 4, size 256, n_heads 4, in that order.
    add(p, t, {"size", "n_heads"}, 1);
  } else if (type == "vantor:mha") {
    if (t.size() != 2) refuse_count(tag, "mha", t.size());
    out.type = 7;
    add(p, t, {"args"}, 1);
  } else if (type == "vantor:bn1d" || type == "vantor:bn2d") {
    need(2);
    out.type = type == "vantor:bn1d" ? 8 : 9;
    add(p, t, {"num_features"}, 1);
  } else if (type == "vantor:conv1d") {
    if (t.size() != 8 && t.size() != 9) refuse_count(tag, "Conv1d", t.size());
    out.type = 10;
    add(p, t, {"isize", "size", "kernel", "stride", "padding", "dilation", "groups"}, 1);
    if (t.size() == 9) p.emplace_back(t[8], "");
  } else if (type == "vantor:cnn1d") {
    if (t.size() != 2) refuse_count(tag, "cnn1d", t.size());
    out.type = 10;
    add(p, t, {"args"}, 1);
  } else if (type == "vantor:conv2d") {
    need(13);
    out.type = 11;
    add(p, t,
        {"in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w", "pad_h_left", "pad_h_right", "pad_w_left",
         "pad_w_right", "dil_h", "dil_w"},
        1);
  } else if (type == "vantor:maxpool2d") {
    need(9);
    out.type = 12;
    add(p, t, {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "dil_h", "dil_w"}, 1);
  } else if (type == "vantor:avgpool2d") {
    need(7);
    out.type = 13;
    add(p, t, {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w"}, 1);
  } else if (type == "vantor:embedding") {
    // No count is required: the common pair is all this type takes, and a line too short for it
    // returns an empty list.
    out.type = 14;
  } else if (type == "vantor:attlinear") {
    out.type = 15;
  } else if (type == "vantor:residual") {
    need(2);
    out.type = 16;
    // Each token becomes a key with an empty value, scale numbers included. With four tokens, say
    // add 0.5 2 after the type, the list holds add, 0.5 and 2 as keys, then x_scale 0.5 and
    // r_scale 2.
    for (size_t i = 1; i < t.size(); ++i) p.emplace_back(t[i], "");
    if (t.size() == 4) add(p, t, {"x_scale", "r_scale"}, 2);
  } else if (type == "vantor:lstm" || type == "vantor:bilstm") {
    // These types have no layer of their own; taking them would feed this
    // line's tensors to the previous layer.
    SONARO_LOG(LOG_ERROR) << tag << ":Unsupported NN type: " << type << " in line " << number;
    throw model_not_found_exception();
  } else {
    SONARO_LOG(LOG_ERROR) << tag << ":Unknown NN type: " << type;
    throw model_not_found_exception();
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
