#!/usr/bin/env python3
"""Reference data for the synthesis layer tests (kolvar/layers/tests).

Each case is one safetensors file: the PyTorch module's state_dict under the
prefix "layer." plus its input and output tensors. The format is written by
hand (Debian packages no safetensors writer): an 8-byte little-endian header
length, a JSON header, the raw little-endian float32 data.

Deterministic: every case seeds torch itself. Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_layer_fixtures.py
"""
import json
import os
import struct

import numpy as np
import torch
import torch.nn.functional as F

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "layers", "tests", "data")


def write_safetensors(path, tensors):
    header, blobs, offset = {}, [], 0
    for name in sorted(tensors):
        a = np.ascontiguousarray(np.asarray(tensors[name], dtype="<f4"))
        raw = a.tobytes()
        header[name] = {"dtype": "F32", "shape": list(a.shape),
                        "data_offsets": [offset, offset + len(raw)]}
        blobs.append(raw)
        offset += len(raw)
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for raw in blobs:
            f.write(raw)


def case(name, module, extra):
    tensors = {"layer." + k: v.detach().numpy() for k, v in module.state_dict().items()}
    tensors.update({k: v.detach().numpy() if torch.is_tensor(v) else v for k, v in extra.items()})
    write_safetensors(os.path.join(OUT, name + ".safetensors"), tensors)


def randomize(module, seed):
    torch.manual_seed(seed)
    with torch.no_grad():
        for p in module.parameters():
            p.copy_(torch.randn_like(p) * 0.5)
    return module


@torch.no_grad()
def dense_cases():
    for name, (i, o, bias, rows) in {"linear_bias": (5, 7, True, 4),
                                     "linear_nobias": (6, 3, False, 3)}.items():
        m = randomize(torch.nn.Linear(i, o, bias=bias), 1)
        x = torch.randn(rows, i)
        case(name, m, {"input": x, "output": m(x)})

    m = randomize(torch.nn.Embedding(10, 4), 2)
    ids = torch.tensor([3, 0, 9, 3, 7])
    case("embedding", m, {"ids": ids.float(), "output": m(ids)})

    m = randomize(torch.nn.LayerNorm(6, eps=1e-5), 3)
    x = torch.randn(4, 6) * 3 + 1
    case("layer_norm", m, {"input": x, "output": m(x)})
    # No bias: only the scale is stored.
    torch.manual_seed(4)
    weight = torch.randn(6)
    x = torch.randn(4, 6) * 2 - 1
    write_safetensors(os.path.join(OUT, "layer_norm_nobias.safetensors"),
                      {"layer.weight": weight.numpy(), "input": x.numpy(),
                       "output": F.layer_norm(x, (6,), weight, None, 1e-3).numpy()})

    m = randomize(torch.nn.BatchNorm1d(5, eps=1e-5), 5)
    m.running_mean.copy_(torch.randn(5))
    m.running_var.copy_(torch.rand(5) + 0.5)
    m.eval()
    x = torch.randn(7, 5)
    case("batch_norm", m, {"input": x, "output": m(x.T[None])[0].T})

    torch.manual_seed(6)
    x = torch.randn(4, 6) * 5
    v = torch.randn(9) * 5
    write_safetensors(os.path.join(OUT, "softmax.safetensors"),
                      {"input": x.numpy(), "dim0": torch.softmax(x, 0).numpy(),
                       "dim1": torch.softmax(x, 1).numpy(), "vector": v.numpy(),
                       "vector_out": torch.softmax(v, 0).numpy()})

    windows = {}
    for n in (2, 5, 16, 400, 1024):
        windows["periodic_%d" % n] = torch.hann_window(n, periodic=True).numpy()
        windows["symmetric_%d" % n] = torch.hann_window(n, periodic=False).numpy()
    write_safetensors(os.path.join(OUT, "hann_window.safetensors"), windows)


# name: (in, out, kernel, stride, padding, dilation, bias, groups, frames);
# the C++ test holds the same table.
CONV = {
    "conv_plain": (4, 6, 5, 1, 2, 1, True, 1, 9),
    "conv_grouped": (6, 4, 3, 2, 1, 2, True, 2, 11),
    "conv_depthwise": (8, 8, 7, 1, 3, 1, True, 8, 10),
    "conv_depthwise_strided": (4, 4, 5, 2, 1, 3, False, 4, 13),
    "conv_long": (3, 2, 3, 1, 1, 1, False, 1, 300),
    "conv_grouped_unit_stride": (6, 4, 3, 1, 2, 2, True, 2, 12),
    "conv_long_strided": (3, 2, 3, 2, 1, 1, True, 1, 600),
}
# name: (in, out, kernel, stride, padding, bias, frames)
CONV_T = {
    "convt_upsample": (6, 4, 16, 8, 4, True, 5),
    "convt_small": (3, 2, 4, 2, 1, False, 6),
    "convt_unit_stride": (2, 3, 3, 1, 0, True, 4),
}


@torch.no_grad()
def conv_cases():
    for seed, (name, (i, o, k, s, p, d, bias, g, t)) in enumerate(CONV.items(), 10):
        m = randomize(torch.nn.Conv1d(i, o, k, stride=s, padding=p, dilation=d, groups=g, bias=bias), seed)
        x = torch.randn(t, i)
        case(name, m, {"input": x, "output": m(x.T[None])[0].T})
    for seed, (name, (i, o, k, s, p, bias, t)) in enumerate(CONV_T.items(), 20):
        m = randomize(torch.nn.ConvTranspose1d(i, o, k, stride=s, padding=p, bias=bias), seed)
        x = torch.randn(t, i)
        case(name, m, {"input": x, "output": m(x.T[None])[0].T})


@torch.no_grad()
def recurrent_cases():
    m = randomize(torch.nn.LSTMCell(5, 7), 30)
    x, h, c = torch.randn(5), torch.randn(7), torch.randn(7)
    h1, c1 = m(x[None], (h[None], c[None]))
    case("lstm_cell", m, {"x": x, "h": h, "c": c, "h_out": h1[0], "c_out": c1[0]})

    m = randomize(torch.nn.GRUCell(5, 7), 31)
    x, h = torch.randn(5), torch.randn(7)
    case("gru_cell", m, {"x": x, "h": h, "h_out": m(x[None], h[None])[0]})

    # name: (input, hidden, layers, bidirectional, frames)
    for seed, (name, (i, hid, layers, bi, t)) in enumerate({
            "lstm_bidirectional": (10, 8, 2, True, 6),
            "lstm_unidirectional": (4, 5, 2, False, 7)}.items(), 32):
        m = randomize(torch.nn.LSTM(i, hid, layers, batch_first=True, bidirectional=bi), seed)
        x = torch.randn(t, i)
        out, (hn, cn) = m(x[None])
        case(name, m, {"input": x, "output": out[0], "h_n": hn[:, 0], "c_n": cn[:, 0]})
    for seed, (name, (i, hid, layers, bi, t)) in enumerate({
            "gru_bidirectional": (10, 8, 2, True, 6),
            "gru_unidirectional": (4, 5, 2, False, 7)}.items(), 40):
        m = randomize(torch.nn.GRU(i, hid, layers, batch_first=True, bidirectional=bi), seed)
        x = torch.randn(t, i)
        out, hn = m(x[None])
        case(name, m, {"input": x, "output": out[0], "h_n": hn[:, 0]})


@torch.no_grad()
def attention_cases():
    torch.manual_seed(50)
    x = torch.tensor([0.0, 1.0, -1.0, 3.0, -3.0, 0.5, -0.25, 8.0, -8.0, 1e-3]).reshape(2, 5)
    write_safetensors(os.path.join(OUT, "gelu.safetensors"),
                      {"input": x.numpy(), "output": F.gelu(x).numpy()})
    # nn.MultiheadAttention with identity projections is plain multi-head
    # scaled dot-product attention of its three inputs.
    for name, (width, heads, nq, nk) in {"attention_heads3": (12, 3, 5, 5),
                                          "attention_cross": (8, 2, 3, 6)}.items():
        m = torch.nn.MultiheadAttention(width, heads, bias=False)
        m.in_proj_weight.copy_(torch.eye(width).repeat(3, 1))
        m.out_proj.weight.copy_(torch.eye(width))
        q, k, v = torch.randn(nq, width) * 2, torch.randn(nk, width) * 2, torch.randn(nk, width)
        out, _ = m(q, k, v, need_weights=False)
        write_safetensors(os.path.join(OUT, name + ".safetensors"),
                          {"q": q.numpy(), "k": k.numpy(), "v": v.numpy(), "output": out.numpy(),
                           "heads": torch.tensor([float(heads)]).numpy()})


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    torch.set_num_threads(1)
    dense_cases()
    conv_cases()
    recurrent_cases()
    attention_cases()
