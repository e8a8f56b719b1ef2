#!/usr/bin/python3
"""Writes the network runtime's test fixtures to sonaro/nn/tests/data/.

Each case is three files: "<case>.numpy" (a network description written by
numpy_net), "<case>.input.npy" and "<case>.expected.npy" (tensor records, one
row per frame) holding PyTorch's output for the whole input in one call.
Deterministic: fixed seeds, float32 throughout.

    /usr/bin/python3 tools/nn/make_nn_fixtures.py
"""

import os
import sys

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_net as nd  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "sonaro", "nn", "tests", "data")


def write_case(name, records, x, y):
    nd.write_description(os.path.join(OUT, name + ".numpy"), records)
    for suffix, array in (("input", x), ("expected", y)):
        with open(os.path.join(OUT, f"{name}.{suffix}.npy"), "wb") as f:
            f.write(nd.tensor_record(array))


def frames(rows, cols):
    return torch.randn(rows, cols) * 1.5


def linear_cases():
    folded = {"linear": lambda v: v, "sigmoid": torch.sigmoid, "relu": torch.relu, "tanh": torch.tanh,
              "log_softmax": lambda v: F.log_softmax(v, dim=-1)}
    for act, fn in folded.items():
        lin = nn.Linear(7, 5)
        x = frames(6, 7)
        write_case("linear_" + act, [nd.linear_record(lin, act)], x, fn(lin(x)))
    # A final softmax becomes log-softmax when a network is bound, so the
    # softmax case ends in an identity activation layer.
    lin = nn.Linear(7, 5)
    x = frames(6, 7)
    write_case("linear_softmax", [nd.linear_record(lin, "softmax"), nd.act_record("none")], x,
               F.softmax(lin(x), dim=-1))
    lin = nn.Linear(7, 5)
    x = frames(6, 7)
    write_case("linear_then_silu", [nd.linear_record(lin), nd.act_record("silu")], x, F.silu(lin(x)))
    lin = nn.Linear(7, 6)
    x = frames(4, 7)
    write_case("linear_then_glu", [nd.linear_record(lin), nd.act_record("glu")], x, F.glu(lin(x), dim=-1))
    mlp = nn.Sequential(nn.Linear(7, 16), nn.ReLU(), nn.Linear(16, 8), nn.Tanh(), nn.Linear(8, 5),
                        nn.LogSoftmax(dim=-1))
    x = frames(9, 7)
    write_case("mlp", nd.sequential_description(mlp), x, mlp(x))


def randomise_batchnorm(bn):
    with torch.no_grad():
        bn.weight.copy_(torch.rand(bn.num_features) + 0.5)
        bn.bias.copy_(torch.randn(bn.num_features))
        bn.running_mean.copy_(torch.randn(bn.num_features))
        bn.running_var.copy_(torch.rand(bn.num_features) * 2 + 0.1)
    return bn.eval()


def normalisation_cases():
    bn = randomise_batchnorm(nn.BatchNorm1d(6))
    x = frames(5, 6)
    write_case("batchnorm1d", [nd.batchnorm1d_record(bn)], x, bn(x))

    # Rows hold C channels of width W, channel-major: row t = x[0, :, t, :].
    bn2 = randomise_batchnorm(nn.BatchNorm2d(3))
    image = torch.randn(1, 3, 5, 4)
    as_rows = lambda t: t[0].permute(1, 0, 2).reshape(t.shape[2], -1)  # noqa: E731
    write_case("batchnorm2d", [nd.batchnorm2d_record(bn2)], as_rows(image), as_rows(bn2(image)))

    ln = nn.LayerNorm(8)
    with torch.no_grad():
        ln.weight.copy_(torch.randn(8))
        ln.bias.copy_(torch.randn(8))
    x = frames(4, 8)
    write_case("layernorm", [nd.layernorm_record(ln)], x, ln(x))

    emb = nn.Embedding(10, 4)
    ids = torch.tensor([[3.0, 0.0, 9.0, 2.9, 7.5]])
    write_case("embedding", [nd.embedding_record(emb)], ids, emb(ids.trunc().long()[0]))


def window_reference(x, lin, act, ctx_size, stride):
    t_frames = x.shape[0]
    transformed = act(lin(x))
    half = (stride * (ctx_size - 1) + 1) // 2
    out = torch.zeros(t_frames, x.shape[1] + ctx_size * lin.out_features)
    for t in range(t_frames):
        out[t, :x.shape[1]] = x[t]
        for k in range(ctx_size):
            s = t - half + k * stride
            if 0 <= s < t_frames:
                begin = x.shape[1] + k * lin.out_features
                out[t, begin:begin + lin.out_features] = transformed[s]
    return out


def splice_reference(x, ctx_size, stride):
    half = (stride * (ctx_size - 1) + 1) // 2
    padded = F.pad(x, (0, 0, half, half))
    return torch.cat([padded[k * stride:k * stride + x.shape[0]] for k in range(ctx_size)], dim=1)


def context_cases():
    lin = nn.Linear(4, 3)
    x = frames(6, 4)
    write_case("ctx_window", [nd.ctx_linear_record(lin, "relu", 3, 2)], x, window_reference(x, lin, torch.relu, 3, 2))

    x = frames(11, 3)
    write_case("splice", [nd.splice_record(3, 5, 2)], x, splice_reference(x, 5, 2))

    lin1, lin2, lin3 = nn.Linear(6, 8), nn.Linear(8, 8), nn.Linear(8, 8)
    x = frames(7, 6)
    y1 = lin1(x)
    write_case("residual",
               [nd.linear_record(lin1), nd.residual_store_record(), nd.linear_record(lin2, "relu"),
                nd.linear_record(lin3), nd.residual_add_record(0.5, 1.0)],
               x, y1 + 0.5 * lin3(torch.relu(lin2(y1))))

    # The splice layer between store and add holds frames back; the add stays
    # aligned with the stored frames across blocks.
    lin1, lin2 = nn.Linear(6, 4), nn.Linear(12, 4)
    x = frames(9, 6)
    y1 = torch.tanh(lin1(x))
    write_case("residual_splice",
               [nd.linear_record(lin1, "tanh"), nd.residual_store_record(), nd.splice_record(4, 3, 1),
                nd.linear_record(lin2), nd.residual_add_record(1.0, 0.25)],
               x, 0.25 * y1 + lin2(splice_reference(y1, 3, 1)))


def map_rows(image):
    # Rows hold C channels of width W, channel-major: row t = image[0, :, t, :].
    return image[0].permute(1, 0, 2).reshape(image.shape[2], -1)


def conv2d_reference(image, weight, bias, strides, pads, dilations):
    top, bottom, left, right = pads
    padded = F.pad(image, (left, right, top, bottom))
    return F.conv2d(padded, weight, bias, stride=strides, dilation=dilations)


def conv2d_cases(convs):
    # (name, in_ch, out_ch, kernel, strides, pads (top, bottom, left, right), dilations, time steps, width)
    for name, in_ch, out_ch, kernel, strides, pads, dilations, steps, width in convs:
        weight = torch.randn(out_ch, in_ch, *kernel) * 0.5
        bias = torch.randn(out_ch)
        image = torch.randn(1, in_ch, steps, width)
        y = conv2d_reference(image, weight, bias, strides, pads, dilations)
        write_case(name, [nd.conv2d_record(weight, bias, strides, pads, dilations)], map_rows(image), map_rows(y))


def feature_map_cases():
    conv2d_cases([
        ("conv2d", 2, 3, (3, 3), (1, 2), (1, 2, 1, 0), (1, 1), 9, 7),
        ("conv2d_dilated", 2, 2, (2, 3), (2, 1), (0, 1, 2, 1), (2, 2), 10, 6),
        ("conv2d_tall_pad", 1, 2, (4, 2), (1, 1), (3, 0, 0, 1), (1, 1), 6, 4),
    ])

    # Pooling after a convolution, which gives it its channel count.
    weight = torch.randn(3, 2, 2, 2) * 0.5
    bias = torch.randn(3)
    conv = ((1, 1), (1, 0, 0, 1), (1, 1))
    image = torch.randn(1, 2, 8, 6)
    y = conv2d_reference(image, weight, bias, *conv)
    pooled = F.max_pool2d(y, (2, 3), stride=(2, 1), padding=0, dilation=(1, 2))
    write_case("conv2d_maxpool2d", [nd.conv2d_record(weight, bias, *conv),
                                    nd.maxpool2d_record((2, 3), (2, 1), (0, 0), (1, 2))],
               map_rows(image), map_rows(pooled))
    pooled = F.avg_pool2d(y, (2, 2), stride=(1, 2), padding=1, count_include_pad=True)
    write_case("conv2d_avgpool2d", [nd.conv2d_record(weight, bias, *conv),
                                    nd.avgpool2d_record((2, 2), (1, 2), (1, 1))],
               map_rows(image), map_rows(pooled))


def wide_padding_cases():
    # Side padding wider than the kernel's reach, so that whole taps of an
    # output column read only padding: on the left, and on the right from
    # exactly past the last input column; both with a horizontal stride.
    conv2d_cases([
        ("conv2d_wide_pad", 2, 3, (2, 3), (1, 3), (0, 1, 4, 3), (1, 2), 5, 3),
        ("conv2d_wide_right_pad", 2, 2, (1, 3), (1, 2), (1, 1, 0, 3), (1, 2), 4, 4),
    ])


def many_column_cases():
    # Rows wide enough for whole blocks of vectorised output columns, a last
    # partial block, and output channels that are not a multiple of four.
    conv2d_cases([
        ("conv2d_many_columns", 3, 6, (3, 3), (1, 1), (1, 1, 1, 1), (1, 1), 6, 61),
        ("conv2d_many_columns_dilated", 2, 5, (2, 3), (2, 1), (1, 0, 2, 3), (1, 2), 7, 40),
    ])


def tile_cases():
    # 3 x 3, stride 1, enough channels for 2 x 2 output tiles: odd output
    # heights and widths (a last tile half outside), widths that end inside a
    # packet of tiles, output channels that are not a multiple of four, and
    # uneven padding on every side.
    conv2d_cases([
        ("conv2d_tiles", 8, 9, (3, 3), (1, 1), (1, 1, 1, 1), (1, 1), 9, 13),
        ("conv2d_tiles_uneven_pad", 9, 10, (3, 3), (1, 1), (2, 0, 0, 1), (1, 1), 12, 38),
        ("conv2d_tiles_even", 12, 8, (3, 3), (1, 1), (0, 2, 1, 1), (1, 1), 10, 32),
    ])


def main():
    torch.manual_seed(20261215)
    os.makedirs(OUT, exist_ok=True)
    with torch.no_grad():
        linear_cases()
        normalisation_cases()
        context_cases()
        feature_map_cases()
        wide_padding_cases()
        many_column_cases()
        tile_cases()


if __name__ == "__main__":
    main()
