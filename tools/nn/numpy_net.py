"""Writers of network descriptions (".numpy" files) for the network runtime.

A description is a sequence of layer records. Each record is one text line
ended by a line feed, "<type> <tokens...>", immediately followed by the
layer's tensors, each one NumPy array file (format 1.0, little-endian float32,
C order) written in place. Linear and attention weights are stored
[out, in] exactly as PyTorch holds them; batch normalisation as weight, bias,
running mean, running variance.

Functions (all return bytes; concatenate them and write the result):

  tensor_record(array)                 one tensor record (any shape)
  layer_line(type, *tokens)            the text line of a record
  linear_record(linear, act="linear")  nn.Linear as "vantor:<act> in out" + weight + bias;
                                       act is one of LINEAR_ACTS
  act_record(name)                     "vantor:act <name>" (relu, silu, glu, softmax, ...)
  ctx_linear_record(linear, act, ctx_size, stride)
                                       window mode: each frame followed by act(linear(x))
                                       of ctx_size neighbours, stride apart
  splice_record(isize, ctx_size, stride)
                                       splice mode: ctx_size frames spliced into one
  batchnorm1d_record(bn)               nn.BatchNorm1d as "vantor:bn1d F" (eval statistics)
  batchnorm2d_record(bn)               nn.BatchNorm2d as "vantor:bn2d C"
  layernorm_record(ln)                 nn.LayerNorm as "vantor:layernorm F"
  layernorm_scale_record(features)     "vantor:layernorm F scale_mode": x * sqrt(width)
  embedding_record(embedding)          nn.Embedding as "vantor:embedding D V"
  conv1d_record(conv)                  nn.Conv1d with symmetric padding as "vantor:conv1d isize size
                                       kernel stride padding dilation groups [no_bias]"
  cnn1d_record(conv, left_pad, right_pad, pooled=False)
                                       nn.Conv1d as "vantor:cnn1d k=v;k=v" (any padding; pooled:
                                       statistics pooling before a kernel-1 projection)
  lstm_record(lstm) / gru_record(gru)  a one-layer nn.LSTM / nn.GRU as "vantor:torch[bi]lstm I H" /
                                       "vantor:torch[bi]gru I H" + weight_ih, weight_hh, bias_ih,
                                       bias_hh of each direction, forward first
  residual_store_record()              "vantor:residual store"
  residual_add_record(x_scale, r_scale)
                                       "vantor:residual add x r": r * stored + x * current
  conv2d_record(weight, bias, strides, pads, dilations)
                                       "vantor:conv2d in out k_h k_w strd_h strd_w pad_h_left
                                       pad_h_right pad_w_left pad_w_right dil_h dil_w"
                                       + weight [out, in, k_h, k_w] + bias [out]; the
                                       height axis is time, pads (top, bottom, left, right)
  maxpool2d_record(kernel, strides, pads, dilations)
                                       "vantor:maxpool2d k_h k_w strd_h strd_w pad_h pad_w dil_h dil_w"
  avgpool2d_record(kernel, strides, pads)
                                       "vantor:avgpool2d k_h k_w strd_h strd_w pad_h pad_w"
  sequential_description(module)       an nn.Sequential of Linear (optionally followed by an
                                       activation module), ReLU/Sigmoid/Tanh/SiLU/GLU/Softmax/
                                       LogSoftmax, BatchNorm1d, BatchNorm2d, LayerNorm and
                                       Embedding modules, as one description
  write_description(path, records)     writes the concatenated records to a file

Scale values in residual records are written in plain decimal (no exponent),
the only form the runtime's float parser accepts.
"""

import io

import numpy as np

LINEAR_ACTS = ("linear", "none", "sigmoid", "relu", "tanh", "softmax", "log_softmax", "logsoftmax")


def _array(value):
    if hasattr(value, "detach"):
        value = value.detach().cpu().numpy()
    return np.ascontiguousarray(np.asarray(value, dtype="<f4"))


def tensor_record(array):
    buffer = io.BytesIO()
    np.lib.format.write_array(buffer, _array(array), version=(1, 0), allow_pickle=False)
    return buffer.getvalue()


def layer_line(layer_type, *tokens):
    text = " ".join([layer_type] + [str(t) for t in tokens])
    if "\n" in text:
        raise ValueError("a layer line cannot hold a line feed")
    return (text + "\n").encode("ascii")


def _decimal(value):
    text = np.format_float_positional(np.float32(value), trim="-")
    return text


def linear_record(linear, act="linear"):
    if act not in LINEAR_ACTS:
        raise ValueError(f"no linear layer type for activation {act!r}; add an act_record")
    return (layer_line("vantor:" + act, linear.in_features, linear.out_features)
            + tensor_record(linear.weight) + tensor_record(linear.bias))


def act_record(name):
    return layer_line("vantor:act", name)


def ctx_linear_record(linear, act, ctx_size, stride):
    return (layer_line("vantor:ctx_linear", act, linear.in_features, linear.out_features, ctx_size, stride)
            + tensor_record(linear.weight) + tensor_record(linear.bias))


def splice_record(isize, ctx_size, stride):
    return layer_line("vantor:ctx_linear", "none", isize, 0, ctx_size, stride)


def _batchnorm_tensors(bn):
    return b"".join(tensor_record(t) for t in (bn.weight, bn.bias, bn.running_mean, bn.running_var))


def batchnorm1d_record(bn):
    return layer_line("vantor:bn1d", bn.num_features) + _batchnorm_tensors(bn)


def batchnorm2d_record(bn):
    return layer_line("vantor:bn2d", bn.num_features) + _batchnorm_tensors(bn)


def layernorm_record(ln):
    (features,) = ln.normalized_shape
    return layer_line("vantor:layernorm", features) + tensor_record(ln.weight) + tensor_record(ln.bias)


def layernorm_scale_record(features):
    return layer_line("vantor:layernorm", features, "scale_mode")


def embedding_record(embedding):
    # isize is the row width D, size the number of ids V.
    return (layer_line("vantor:embedding", embedding.embedding_dim, embedding.num_embeddings)
            + tensor_record(embedding.weight))


def _conv1d_weight(conv):
    # Held as [out, kernel * in] (tap by tap), depthwise as [channels, kernel].
    w = conv.weight.detach()
    if conv.kernel_size[0] == 1:
        return w[:, :, 0]
    if conv.groups != 1:
        return w[:, 0, :]
    return w.permute(0, 2, 1).reshape(w.shape[0], -1)


def _conv1d_tensors(conv):
    tensors = tensor_record(_conv1d_weight(conv))
    return tensors + tensor_record(conv.bias) if conv.bias is not None else tensors


def conv1d_record(conv):
    (padding,) = conv.padding
    if padding == 0:
        raise ValueError("padding 0 means kernel // 2 in this record; use cnn1d_record")
    tokens = [conv.in_channels, conv.out_channels, conv.kernel_size[0], conv.stride[0], padding,
              conv.dilation[0], conv.groups]
    if conv.bias is None:
        tokens.append("no_bias")
    return layer_line("vantor:conv1d", *tokens) + _conv1d_tensors(conv)


def cnn1d_record(conv, left_pad, right_pad, pooled=False):
    in_channels = conv.in_channels
    args = (f"in_channels={in_channels};out_channels={conv.out_channels};kernel_size={conv.kernel_size[0]};"
            f"stride={conv.stride[0]};left_pad={left_pad};right_pad={right_pad};dilation={conv.dilation[0]};"
            f"groups={conv.groups};bias={'true' if conv.bias is not None else 'false'}")
    if pooled:
        args += ";pooled=true"
    return layer_line("vantor:cnn1d", args) + _conv1d_tensors(conv)


def _recurrent_record(module, uni, bi):
    if module.num_layers != 1 or not module.bias:
        raise ValueError("only one-layer recurrent modules with biases")
    kind = bi if module.bidirectional else uni
    record = layer_line(kind, module.input_size, module.hidden_size)
    for suffix in ("_l0", "_l0_reverse")[:2 if module.bidirectional else 1]:
        for name in ("weight_ih", "weight_hh", "bias_ih", "bias_hh"):
            record += tensor_record(getattr(module, name + suffix))
    return record


def lstm_record(lstm):
    return _recurrent_record(lstm, "vantor:torchlstm", "vantor:torchbilstm")


def gru_record(gru):
    return _recurrent_record(gru, "vantor:torchgru", "vantor:torchbigru")


def residual_store_record():
    return layer_line("vantor:residual", "store")


def residual_add_record(x_scale=1.0, r_scale=1.0):
    return layer_line("vantor:residual", "add", _decimal(x_scale), _decimal(r_scale))


def conv2d_record(weight, bias, strides, pads, dilations):
    out_ch, in_ch, k_h, k_w = weight.shape
    return (layer_line("vantor:conv2d", in_ch, out_ch, k_h, k_w, *strides, *pads, *dilations)
            + tensor_record(weight) + tensor_record(bias))


def maxpool2d_record(kernel, strides, pads, dilations):
    return layer_line("vantor:maxpool2d", *kernel, *strides, *pads, *dilations)


def avgpool2d_record(kernel, strides, pads):
    return layer_line("vantor:avgpool2d", *kernel, *strides, *pads)


def sequential_description(module):
    import torch.nn as nn

    folded = {nn.ReLU: "relu", nn.Sigmoid: "sigmoid", nn.Tanh: "tanh",
              nn.Softmax: "softmax", nn.LogSoftmax: "log_softmax"}
    separate = {nn.SiLU: "silu", nn.GLU: "glu", nn.ReLU: "relu", nn.Sigmoid: "sigmoid", nn.Tanh: "tanh",
                nn.Softmax: "softmax", nn.LogSoftmax: "log_softmax"}
    layers = list(module)
    records = []
    i = 0
    while i < len(layers):
        layer = layers[i]
        following = layers[i + 1] if i + 1 < len(layers) else None
        if isinstance(layer, nn.Linear):
            act = folded.get(type(following))
            records.append(linear_record(layer, act or "linear"))
            i += 2 if act else 1
            continue
        if type(layer) in separate:
            records.append(act_record(separate[type(layer)]))
        elif isinstance(layer, nn.BatchNorm1d):
            records.append(batchnorm1d_record(layer))
        elif isinstance(layer, nn.BatchNorm2d):
            records.append(batchnorm2d_record(layer))
        elif isinstance(layer, nn.LayerNorm):
            records.append(layernorm_record(layer))
        elif isinstance(layer, nn.Embedding):
            records.append(embedding_record(layer))
        else:
            raise ValueError(f"no description record for {type(layer).__name__}")
        i += 1
    return b"".join(records)


def write_description(path, records):
    with open(path, "wb") as f:
        f.write(b"".join(records) if isinstance(records, (list, tuple)) else records)
