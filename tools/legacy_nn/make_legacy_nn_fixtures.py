#!/usr/bin/python3
"""Writes the legacy network runtime's reference cases into
sorvik0/nn/tests/data: for each case <name>.numpy (a legacy network
description), <name>.input.npy and <name>.expected.npy, the output that
PyTorch (or numpy, for the legacy skip connections' masking and the flips)
computes for that input; flip_lstm.fade05.expected.npy is flip_lstm's output
with lstm_fade 0.5.

    OMP_NUM_THREADS=2 /usr/bin/python3 tools/legacy_nn/make_legacy_nn_fixtures.py
"""

import os
import sys

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
import numpy_net as nd  # noqa: E402

OUT = os.path.join(ROOT, "sorvik0", "nn", "tests", "data")


def t2n(x):
    return np.ascontiguousarray(x.detach().numpy().astype("<f4"))


def write_case(name, records, x, y):
    nd.write_description(os.path.join(OUT, name + ".numpy"), records)
    np.save(os.path.join(OUT, name + ".input.npy"), t2n(x) if torch.is_tensor(x) else x.astype("<f4"))
    np.save(os.path.join(OUT, name + ".expected.npy"), t2n(y) if torch.is_tensor(y) else y.astype("<f4"))


def linear_record(linear, act="linear"):
    return nd.linear_record(linear, act)


def conv1d_line(isize, size, kernel, stride, dilation, groups):
    return nd.layer_line("vantor:conv1d", isize, size, kernel, stride, 0, dilation, groups)


def conv1d_cases():
    torch.manual_seed(11)
    frames, feats = 9, 4
    x = torch.randn(frames, feats)
    xt = x.t().unsqueeze(0)
    # kernel 1: a projection of every frame
    conv = nn.Conv1d(feats, 3, 1)
    y = conv(xt)[0].t()
    write_case("conv1d_k1", [conv1d_line(feats, 3, 1, 1, 1, 1) + nd.tensor_record(conv.weight[:, :, 0])
                             + nd.tensor_record(conv.bias)], x, y)
    # depthwise: F rows of kernel taps, no bias; stride 2 leaves odd rows zero
    for stride in (1, 2):
        conv = nn.Conv1d(feats, feats, 3, groups=feats, padding=1, bias=False)
        full = conv(xt)[0].t()
        y = torch.zeros(frames, feats)
        y[::stride] = full[::stride]
        write_case("conv1d_depthwise_s%d" % stride,
                   [conv1d_line(feats, feats, 3, stride, 1, feats) + nd.tensor_record(conv.weight[:, 0, :])
                    + nd.tensor_record(torch.zeros(feats))], x, y)
    # groups 1, dilated: column k * F + f holds tap k of input f; the rows
    # between the stride steps carry the bias alone
    for kernel, dilation, stride in ((3, 2, 1), (3, 1, 2), (2, 1, 1)):
        conv = nn.Conv1d(feats, 5, kernel, dilation=dilation)
        half = ((kernel - 1) * dilation + 1) // 2
        padded = F.pad(xt, (half, half))
        full = F.conv1d(padded, conv.weight, conv.bias, dilation=dilation)[0].t()[:frames]
        y = conv.bias.detach().repeat(frames, 1)
        y[::stride] = full[::stride]
        weight = conv.weight.permute(0, 2, 1).reshape(5, kernel * feats)
        write_case("conv1d_k%d_d%d_s%d" % (kernel, dilation, stride),
                   [conv1d_line(feats, 5, kernel, stride, dilation, 1) + nd.tensor_record(weight)
                    + nd.tensor_record(conv.bias)], x, y)


def conv2d_line(act, conv, pad_mode):
    out_ch, in_ch, k_h, k_w = conv.weight.shape
    return (nd.layer_line("vantor:conv2d", act, in_ch, out_ch, k_h, k_w, conv.stride[0], conv.stride[1],
                          conv.padding[0], conv.padding[1], pad_mode, conv.dilation[0], conv.dilation[1])
            + nd.tensor_record(conv.weight) + nd.tensor_record(conv.bias))


def conv2d_cases():
    torch.manual_seed(12)
    height, in_ch, width = 8, 2, 6
    x = torch.randn(height, in_ch * width)
    maps = x.reshape(height, in_ch, width).permute(1, 0, 2).unsqueeze(0)
    cases = (
        ("conv2d_zeros", "linear", dict(kernel_size=3, padding=1), "zeros", None),
        ("conv2d_replicate_relu", "relu", dict(kernel_size=(3, 3), padding=(1, 1)), "replicate", F.relu),
        ("conv2d_strided_dilated", "tanh", dict(kernel_size=(3, 2), stride=(2, 1), padding=(2, 1),
                                                dilation=(2, 2)), "zeros", torch.tanh),
        ("conv2d_replicate_wide", "sigmoid", dict(kernel_size=(5, 3), stride=(1, 2), padding=(2, 1)),
         "replicate", torch.sigmoid),
    )
    for name, act, geometry, mode, fn in cases:
        conv = nn.Conv2d(in_ch, 3, padding_mode=mode, **geometry)
        y = conv(maps)[0]
        if fn is not None:
            y = fn(y)
        rows = y.permute(1, 0, 2).reshape(y.shape[1], -1)
        write_case(name, [conv2d_line(act, conv, mode)], x, rows)


def linear_pruning_case():
    """Weights of magnitude below 1e-4 are pruned; 1e-4 itself is kept."""
    torch.manual_seed(13)
    linear = nn.Linear(5, 4)
    with torch.no_grad():
        linear.weight[0, 0] = 0.00009
        linear.weight[1, 1] = -0.00009
        linear.weight[2, 2] = 0.0001
        linear.weight[3, 3] = 1e-30
        linear.weight[0, 1] = 1000.0  # makes a pruned weight's share visible
    x = torch.full((3, 5), 1000.0)
    w = linear.weight.detach().clone()
    w[w.abs() < np.float32(1e-4)] = 0
    write_case("linear_pruned", [linear_record(linear)], x, x @ w.t() + linear.bias)


def residual_cases():
    torch.manual_seed(14)
    a = nn.Linear(4, 3)
    b = nn.Linear(3, 3)
    c = nn.Linear(3, 3)
    x = torch.randn(6, 4)
    ya = a(x)
    # store, B, add, C, add: both additions accumulate into the kept frames
    kept = ya + b(ya)
    kept = kept + c(kept)
    write_case("residual_add_add",
               [linear_record(a), nd.layer_line("vantor:residual", "store"), linear_record(b),
                nd.layer_line("vantor:residual", "add"), linear_record(c), nd.layer_line("vantor:residual", "add")],
               x, kept)
    # store, B (sigmoid), mul: kept rows whose B row has nothing >= 0.05 past
    # column 0 are zeroed; column 1 opens with the sign of a's first output
    with torch.no_grad():
        b.weight.zero_()
        b.weight[0] = 1.0
        b.weight[1, 0] = 8.0
        b.bias[:] = torch.tensor([5.0, -3.0, -9.0])
    gate = torch.sigmoid(b(ya)).numpy()
    live = (gate[:, 1:] >= 0.05).any(axis=1)
    assert live.any() and not live.all()
    masked = ya.numpy().copy()
    masked[~live] = 0.0
    write_case("residual_mul",
               [linear_record(a), nd.layer_line("vantor:residual", "store"), linear_record(b, "sigmoid"),
                nd.layer_line("vantor:residual", "mul")], x, masked)
    # store, B, cat: the kept frames joined with B's frames
    write_case("residual_cat",
               [linear_record(a), nd.layer_line("vantor:residual", "store"), linear_record(c),
                nd.layer_line("vantor:residual", "cat")], x, torch.cat([ya, c(ya)], dim=1))


def flip_cases():
    """Layer 1 (an LSTM) runs on reversed frames and its output is turned back:
    a backward-in-time LSTM; iflip 0 reverses the network input."""
    torch.manual_seed(15)
    a = nn.Linear(4, 5)
    lstm = nn.LSTM(5, 3, batch_first=True)
    out = nn.Linear(3, 2)
    x = torch.randn(7, 4)
    records = [linear_record(a), nd.lstm_record(lstm), linear_record(out)]
    backward = lstm(a(x).flip(0).unsqueeze(0))[0][0].flip(0)
    write_case("flip_lstm", records, x, out(backward))
    forward_reversed = out(lstm(a(x.flip(0)).unsqueeze(0))[0][0])
    write_case("iflip_input", records, x, forward_reversed)
    # lstm_fade 0.5 on the same network, no flips: the cell keeps half of
    # what the forget gate lets through
    assert torch.allclose(faded_lstm(lstm, a(x), 1.0), lstm(a(x).unsqueeze(0))[0][0], atol=1e-6)
    np.save(os.path.join(OUT, "flip_lstm.fade05.expected.npy"), t2n(out(faded_lstm(lstm, a(x), 0.5))))


def faded_lstm(lstm, x, fade):
    """One-direction LSTM over the rows of x from zero state, with the
    retained cell scaled: c = fade * f * c + i * g (gates in PyTorch's
    order i, f, g, o)."""
    n = lstm.hidden_size
    h = torch.zeros(n)
    c = torch.zeros(n)
    rows = []
    for t in range(x.shape[0]):
        gates = lstm.weight_ih_l0 @ x[t] + lstm.bias_ih_l0 + lstm.weight_hh_l0 @ h + lstm.bias_hh_l0
        i, f, g, o = torch.sigmoid(gates[:n]), torch.sigmoid(gates[n:2 * n]), torch.tanh(gates[2 * n:3 * n]), \
            torch.sigmoid(gates[3 * n:])
        c = fade * (f * c) + i * g
        h = o * torch.tanh(c)
        rows.append(h)
    return torch.stack(rows)


def all_kinds_case():
    """Every line kind of a legacy description in one stack; the test checks
    that it loads and runs and that the builds agree (no reference output)."""
    torch.manual_seed(16)
    rec = []
    rec.append(nd.embedding_record(nn.Embedding(10, 6)))
    rec.append(linear_record(nn.Linear(6, 8), "relu"))
    rec.append(nd.layer_line("vantor:residual", "store"))
    rec.append(linear_record(nn.Linear(8, 8), "tanh"))
    rec.append(nd.layer_line("vantor:residual", "add"))
    bn = nn.BatchNorm1d(8)
    bn.running_mean.uniform_(-1, 1)
    bn.running_var.uniform_(0.5, 2)
    rec.append(nd.batchnorm1d_record(bn))
    rec.append(nd.ctx_linear_record(nn.Linear(8, 2), "sigmoid", 3, 1))  # 8 + 3 x 2 = 14
    rec.append(nd.act_record("relu"))
    conv = nn.Conv1d(14, 14, 3, groups=14, padding=1, bias=False)
    rec.append(conv1d_line(14, 14, 3, 1, 1, 14) + nd.tensor_record(conv.weight[:, 0, :])
               + nd.tensor_record(torch.zeros(14)))
    rec.append(conv2d_line("relu", nn.Conv2d(2, 2, 3, padding=1), "zeros"))  # 2 channels of 7
    bn2 = nn.BatchNorm2d(2)
    bn2.running_var.uniform_(0.5, 2)
    rec.append(nd.batchnorm2d_record(bn2))
    rec.append(nd.layer_line("vantor:maxpool2d", 1, 1, 1, 1, 0, 0, 1, 1))
    rec.append(nd.layer_line("vantor:avgpool2d", 1, 1, 1, 1, 0, 0))
    rec.append(nd.lstm_record(nn.LSTM(14, 4, batch_first=True)))
    rec.append(nd.lstm_record(nn.LSTM(4, 3, batch_first=True, bidirectional=True)))
    rec.append(nd.gru_record(nn.GRU(6, 4, batch_first=True)))
    rec.append(nd.gru_record(nn.GRU(4, 2, batch_first=True, bidirectional=True)))
    for act in ("sigmoid", "linear", "none", "softmax", "log_softmax", "logsoftmax"):
        rec.append(linear_record(nn.Linear(4, 4), act))
    rec.append(linear_record(nn.Linear(4, 4), "relu"))
    rec.append(nd.layer_line("vantor:residual", "store"))
    rec.append(linear_record(nn.Linear(4, 4), "sigmoid"))
    rec.append(nd.layer_line("vantor:residual", "mul"))
    rec.append(nd.layer_line("vantor:residual", "store"))
    rec.append(linear_record(nn.Linear(4, 2), "tanh"))
    rec.append(nd.layer_line("vantor:residual", "cat"))  # 4 + 2
    attlinear = nn.Linear(6, 3)
    rec.append(nd.layer_line("vantor:attlinear", 6, 3) + nd.tensor_record(attlinear.weight)
               + nd.tensor_record(attlinear.bias))
    x = torch.randint(0, 10, (12, 1)).float()
    write_case("all_kinds", rec, x, torch.zeros(3, 6))


def conf_word_case():
    """The word-confidence features, computed here with numpy, through one linear layer."""
    rng = np.random.default_rng(17)
    b = 3
    rows = rng.uniform(0.1, 1.0, size=(4, 3 * b + 1)).astype(np.float32)  # one value past 3 x b
    feats = []
    for row in rows:
        parts = []
        for k in range(3):
            v = row[k * b:(k + 1) * b].astype(np.float32)
            scale = np.float32(np.float64(v.sum(dtype=np.float32)) * 0.1)
            v = (v / scale).astype(np.float32)
            v[0] = 0
            parts.append(v)
        c, d, e = parts
        feats.append(np.concatenate([c, d, e, c * e, np.abs(c - e), d * e, np.abs(d - e)]))
    feats = torch.tensor(np.array(feats))
    torch.manual_seed(17)
    linear = nn.Linear(7 * b, 2)
    write_case("conf_word", [linear_record(linear)], rows, linear(feats))


def main():
    os.makedirs(OUT, exist_ok=True)
    with torch.no_grad():
        conv1d_cases()
        conv2d_cases()
        linear_pruning_case()
        residual_cases()
        flip_cases()
        all_kinds_case()
        conf_word_case()


if __name__ == "__main__":
    main()
