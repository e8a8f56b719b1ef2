// The names the legacy build's library exports (sonaro/nn/nn_isa_factories.h):
// the legacy network types and layer ids, and the row kernel.

#include "sonaro/nn/isa/nn_act_layer.h"
#include "sonaro/nn/isa/nn_att_linear_layer.h"
#include "sonaro/nn/isa/nn_avg_pool2d.h"
#include "sonaro/nn/isa/nn_batch_norm_1d.h"
#include "sonaro/nn/isa/nn_bn2d.h"
#include "sonaro/nn/isa/nn_ctx_linear_layer.h"
#include "sonaro/nn/isa/nn_embedding_layer.h"
#include "sonaro/nn/isa/nn_gru_layer.h"
#include "sonaro/nn/isa/nn_linear_layer.h"
#include "sonaro/nn/isa/nn_lstm_layer.h"
#include "sonaro/nn/isa/nn_max_pool2d.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/isa/nn_row_posteriors.h"
#include "sonaro/nn/nn_isa_factories.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sorvik0/nn/isa/nn_att_dnet.h"
#include "sorvik0/nn/isa/nn_conf_word_dnet.h"
#include "sorvik0/nn/isa/nn_conv1d_layer.h"
#include "sorvik0/nn/isa/nn_conv2d.h"
#include "sorvik0/nn/isa/nn_dnet.h"
#include "sorvik0/nn/isa/nn_residual_layer.h"
#include "sorvik0/nn/isa/nn_sqz_dnet.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// Makes a blank layer of this build for a layer id. Every id that parse_description_line can put
// in a line's type has a case here, so a new kind of line needs both its entry in that table and a
// case in this switch. Sizes and options are not passed in: a new residual layer, for instance,
// has sizes of -1 and no mode until set_params runs.
std::shared_ptr<sonaro::nn_layer_t> new_layer(uint32_t type) {
  switch (type) {
    // Lines such as "vantor:relu" or "vantor:softmax" also arrive under this id; the parser turns
    // the word after the colon into the "act" parameter.
    case sonaro::LAYER_LINEAR:
      return std::make_shared<nn_linear_layer_t>();
    case sonaro::LAYER_CTX_LINEAR:
      return std::make_shared<nn_ctx_linear_layer_t>();
    // One id serves both directions: "vantor:torchbilstm" differs from "vantor:torchlstm" only by
    // the extra parameter "type" set to "bi". The GRU lines work the same way.
    case sonaro::LAYER_LSTM:
      return std::make_shared<nn_lstm_layer_t>();
    case sonaro::LAYER_GRU:
      return std::make_shared<nn_gru_layer_t>();
    case sonaro::LAYER_ACT:
      return std::make_shared<nn_act_layer_t>();
    case sonaro::LAYER_BATCH_NORM_1D:
      return std::make_shared<batch_norm_1d>();
    case sonaro::LAYER_BATCH_NORM_2D:
      return std::make_shared<BN2d>();
    case sonaro::LAYER_CONV1D:
      return std::make_shared<nn_conv1d_layer_t>();
    case sonaro::LAYER_CONV2D:
      return std::make_shared<Conv2d>();
    case sonaro::LAYER_MAX_POOL2D:
      return std::make_shared<MaxPool2d>();
    case sonaro::LAYER_AVG_POOL2D:
      return std::make_shared<AvgPool2d>();
    case sonaro::LAYER_EMBEDDING:
      return std::make_shared<nn_embedding_layer_t>();
    case sonaro::LAYER_ATT_LINEAR:
      return std::make_shared<nn_att_linear_layer_t>();
    case sonaro::LAYER_RESIDUAL:
      return std::make_shared<nn_residual_layer_t>();
    // An id without a case yields null instead of an exception, and make_layer passes that null on
    // to take_layer together with the id.
    default:
      return nullptr;
  }
}

// Types 1 to 3 derive from dnet_t, the plain network of type 0. The numbers are part of the
// interface, since callers choose a network by them, so an existing number must keep its class.
std::shared_ptr<sonaro::dnet_base_t> new_dnet(int32_t type) {
  switch (type) {
    case 0:
      return std::make_shared<dnet_t>();
    case 1:
      return std::make_shared<conf_word_dnet_t>();
    case 2:
      return std::make_shared<att_dnet_t>();
    case 3:
      return std::make_shared<sqz_dnet_t>();
    default:
      return nullptr;
  }
}

}  // namespace

// The network is built first and then handed to take_dnet with the caller's slot and the type
// number; new_dnet gives null for a type outside 0 to 3.
std::shared_ptr<sonaro::dnet_base_t>& make_dnet(std::shared_ptr<sonaro::dnet_base_t>& out, const int32_t& type) {
  return take_dnet(out, new_dnet(type), type);
}

std::shared_ptr<sonaro::nn_layer_t>& make_layer(std::shared_ptr<sonaro::nn_layer_t>& out, const uint32_t& type) {
  return take_layer(out, new_layer(type), type);
}

// Hands out the address of this build's own row_posteriors, so the caller runs the kernel compiled
// in this namespace.
sonaro::row_posteriors_fn make_posterior_kernel() { return &row_posteriors; }

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
