#pragma once
// Numeric keys of the network description's layer types and of the run-time
// options the network hands its layers, one table per type, and the list of
// them that tests walk. Widths the weights vouch for (load compares them with
// the tensors' shape before sizing anything) are bounded only against
// nonsense: 1 .. 2^20. Bounds of ours for what the weights cannot vouch for:
// a spliced context of 1 .. 1024 frames taken 1 .. 64 frames apart; the
// residual factors -1000 .. 1000 (a branch is weighted, not driven out of the
// float range); attention contexts and the recurrent fade as the network
// processors declare them (dnet_settings.h).

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_conv1d_settings.h"
#include "sonaro/nn/nn_layer_ids.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr double kLayerWidthLimit = 1 << 20;

// The input and output widths of the layers that state nothing else (linear,
// lstm, gru, embedding).
inline constexpr numeric_setting_t kWidthSettings[] = {
    int_setting("isize", 1, kLayerWidthLimit),
    int_setting("size", 1, kLayerWidthLimit),
};

// "size" 0: a splice, the context's frames side by side without weights.
// The row put out, ctx_size frames of size (plus isize), or of isize for a
// splice, is bounded as a width: up to 2^20, which keeps a splice's history
// under 2^25 values.
inline constexpr numeric_setting_t kCtxLinearSettings[] = {
    int_setting("isize", 1, kLayerWidthLimit),
    int_setting("size", 0, kLayerWidthLimit),
    int_setting("ctx_size", 1, 1024),
    int_setting("stride", 1, 64),
};

// Two-dimensional convolution: the channels and the kernel, which load
// compares with the weights, and bounds of ours for the rest: strides and
// dilations 1 .. 64, paddings 0 .. 1024.
inline constexpr numeric_setting_t kConv2dSettings[] = {
    int_setting("in_ch", 1, kLayerWidthLimit), int_setting("out_ch", 1, kLayerWidthLimit),
    int_setting("k_h", 1, 1024),               int_setting("k_w", 1, 1024),
    int_setting("strd_h", 1, 64),              int_setting("strd_w", 1, 64),
    int_setting("dil_h", 1, 64),               int_setting("dil_w", 1, 64),
#if SONARO_LEGACY
    int_setting("pad_h", 0, 1024),             int_setting("pad_w", 0, 1024),
#else
    int_setting("pad_h_left", 0, 1024),        int_setting("pad_h_right", 0, 1024),
    int_setting("pad_w_left", 0, 1024),        int_setting("pad_w_right", 0, 1024),
#endif
};

// Pooling windows: bounds of ours, as the convolution's. Average pooling has
// no dilation: it reads the first six.
inline constexpr numeric_setting_t kPool2dSettings[] = {
    int_setting("k_h", 1, 1024),   int_setting("k_w", 1, 1024), int_setting("strd_h", 1, 64),
    int_setting("strd_w", 1, 64),  int_setting("pad_h", 0, 1024), int_setting("pad_w", 0, 1024),
    int_setting("dil_h", 1, 64),   int_setting("dil_w", 1, 64),
};
inline constexpr numeric_settings_t kAvgPool2dSettings = numeric_settings_t(kPool2dSettings).first(6);

// Normalisation layers (batch norm 1-d and 2-d, layer norm): the feature
// count, which load compares with the tensors.
inline constexpr numeric_setting_t kNormSettings[] = {int_setting("num_features", 1, kLayerWidthLimit)};

// The recurrent layers' option: the factor on the kept cell state.
inline constexpr numeric_setting_t kLstmOptions[] = {kDnetLstmFade};

#if SONARO_LEGACY
// The legacy residual layer takes words only.
inline constexpr numeric_settings_t kResidualSettings{};
#else
inline constexpr numeric_setting_t kResidualSettings[] = {
    real_setting("x_scale", -1000, 1000),
    real_setting("r_scale", -1000, 1000),
};

// Self-attention, in both spellings of its description ("selfatt" and the
// "args" text of "mha"): the width and the head count, which load compares
// with the weights (the heads must divide the width), and the contexts.
inline constexpr numeric_setting_t kAttentionSettings[] = {
    int_setting("size", 1, kLayerWidthLimit),
    int_setting("n_heads", 1, kLayerWidthLimit),
    int_setting("nheads", 1, kLayerWidthLimit),
    int_setting("lctx", kDnetLeftContext.low, kDnetLeftContext.high),
    int_setting("rctx", kDnetRightContext.low, kDnetRightContext.high),
};

// The contexts and the chunk mode (a flag) as the network processors pass them.
inline constexpr numeric_setting_t kAttentionOptions[] = {
    kDnetLeftContext,
    kDnetRightContext,
    int_setting("chunk_limited_att", 0, 1),
};
#endif

// A layer type, the name its refusals start with, its declared description
// keys and its declared run-time options.
struct layer_settings_t {
  int type_id;
  const char* layer;
  numeric_settings_t keys;
  numeric_settings_t options = {};
};

inline constexpr layer_settings_t kLayerSettings[] = {
    {LAYER_LINEAR, "nn_linear_layer_t", kWidthSettings},
    {LAYER_LSTM, "nn_lstm_layer_t", kWidthSettings, kLstmOptions},
    {LAYER_GRU, "nn_gru_layer_t", kWidthSettings},
    {LAYER_CTX_LINEAR, "nn_ctx_linear_layer_t", kCtxLinearSettings},
    {LAYER_EMBEDDING, "nn_embedding_layer_t", kWidthSettings},
    {LAYER_CONV1D, "nn_conv1d_layer_t", kConv1dSettings},
    {LAYER_CONV2D, "Conv2d", kConv2dSettings},
    {LAYER_MAX_POOL2D, "MaxPool2d", kPool2dSettings},
    {LAYER_BATCH_NORM_1D, "batch_norm_1d", kNormSettings},
    {LAYER_BATCH_NORM_2D, "BN2d", kNormSettings},
    {LAYER_AVG_POOL2D, "AvgPool2d", kAvgPool2dSettings},
    {LAYER_ATT_LINEAR, "nn_att_linear_layer_t", kWidthSettings},
    {LAYER_ACT, "nn_act_layer_t", {}},
    {LAYER_RESIDUAL, "nn_residual_layer_t", kResidualSettings},
#if !SONARO_LEGACY
    {LAYER_LAYER_NORM, "layer_norm_t", kNormSettings},
    {LAYER_ATTENTION, "nn_attn_layer_t", kAttentionSettings, kAttentionOptions},
#endif
};

SONARO_PROFILE_END
}  // namespace sonaro
