#!/usr/bin/python3
"""Exports the trained network as a legacy network description, with PyTorch references.

Usage: export.py [--model DIR] [--feats DIR] [--refs ID,ID,...]
  Reads MODEL/am.pt and MODEL/norm_stats.json; writes MODEL/am.numpy and MODEL/refs/ (for the
  named test utterances: normalised rows <id>.input.npy, PyTorch log-probabilities
  <id>.expected.npy, as float32), then reads the description back and checks that plain numpy,
  following the legacy layers' arithmetic, gives PyTorch's log-probabilities.

Description lines (each followed by its NumPy 1.0 float32 tensors):
  vantor:relu 40 128        weight [128, 40] (torch layout), bias [128]
  vantor:torchlstm 128 160  weight_ih [640, 128], weight_hh [640, 160], bias_ih, bias_hh
  vantor:torchlstm 160 160  the same with weight_ih [640, 160]
  vantor:log_softmax 160 68 weight [68, 160], bias [68]
The legacy linear layer sets weights below 1e-4 in magnitude to 0 when it loads them; the
export does the same to the PyTorch model first, so the references are those of the network
the engine runs.
"""
import argparse
import io
import json
import os
import sys

import numpy as np
import torch

import symbols
import train

DATA = train.DATA
PRUNE = np.float32(1e-4)


def write_tensor(out, array):
    a = np.ascontiguousarray(np.asarray(array, dtype="<f4"))
    np.lib.format.write_array(out, a, version=(1, 0), allow_pickle=False)


def prune_linear(layer):
    with torch.no_grad():
        w = layer.weight
        w[(w > -PRUNE) & (w < PRUNE)] = 0.0


def lstm_records(lstm):
    sd = {k: v.detach().numpy() for k, v in lstm.state_dict().items()}
    return [sd["weight_ih_l0"], sd["weight_hh_l0"], sd["bias_ih_l0"], sd["bias_hh_l0"]]


def description(model):
    layers = [
        (f"vantor:relu {train.N_IN} {train.FRONT}", [model.front.weight, model.front.bias]),
        (f"vantor:torchlstm {train.FRONT} {train.HIDDEN}", lstm_records(model.lstm1)),
        (f"vantor:torchlstm {train.HIDDEN} {train.HIDDEN}", lstm_records(model.lstm2)),
        (f"vantor:log_softmax {train.HIDDEN} {train.N_OUT}", [model.out.weight, model.out.bias]),
    ]
    buf = io.BytesIO()
    for line, tensors in layers:
        buf.write(line.encode("ascii") + b"\n")
        for t in tensors:
            write_tensor(buf, t.detach().numpy() if torch.is_tensor(t) else t)
    return buf.getvalue()


def read_description(data):
    """[(tokens, [arrays])], read back with numpy's own reader."""
    counts = {"vantor:relu": 2, "vantor:torchlstm": 4, "vantor:log_softmax": 2}
    f = io.BytesIO(data)
    layers = []
    while True:
        line = f.readline()
        if not line:
            break
        toks = line.decode("ascii").split()
        layers.append((toks, [np.lib.format.read_array(f) for _ in range(counts[toks[0]])]))
    return layers


def sigmoid(v):
    return 1.0 / (1.0 + np.exp(-v))


def run_description(layers, x):
    """The legacy network's arithmetic in numpy, one block holding the whole utterance."""
    x = x.astype(np.float64)
    for toks, arrays in layers:
        kind = toks[0]
        if kind in ("vantor:relu", "vantor:log_softmax"):
            y = x @ arrays[0].T.astype(np.float64) + arrays[1]
            if kind == "vantor:relu":
                x = np.maximum(y, 0.0)
            else:
                m = y.max(1, keepdims=True)
                x = y - m - np.log(np.exp(y - m).sum(1, keepdims=True))
        elif kind == "vantor:torchlstm":
            w_ih, w_hh, b_ih, b_hh = (a.astype(np.float64) for a in arrays)
            hidden = w_hh.shape[1]
            gates = x @ w_ih.T + b_ih
            h, c = np.zeros(hidden), np.zeros(hidden)
            out = np.zeros((x.shape[0], hidden))
            for t in range(x.shape[0]):
                p = gates[t] + w_hh @ h + b_hh
                i, fg = sigmoid(p[:hidden]), sigmoid(p[hidden:2 * hidden])
                g, o = np.tanh(p[2 * hidden:3 * hidden]), sigmoid(p[3 * hidden:])
                c = fg * c + i * g
                h = o * np.tanh(c)
                out[t] = h
            x = out
        else:
            raise ValueError(kind)
    return x


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--model", default=os.path.join(DATA, "model"))
    ap.add_argument("--feats", default=os.path.join(DATA, "feats"))
    ap.add_argument("--refs", default="te00000,te00020,te00040,te00060,te00080")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    model = train.AcousticModel()
    model.load_state_dict(torch.load(os.path.join(args.model, "am.pt")))
    model.eval()
    prune_linear(model.front)
    prune_linear(model.out)
    data = description(model)
    with open(os.path.join(args.model, "am.numpy"), "wb") as f:
        f.write(data)
    with open(os.path.join(args.model, "norm_stats.json")) as f:
        norm = train.normaliser(json.load(f))
    test = torch.load(os.path.join(args.feats, "test.pt"))
    layers = read_description(data)
    refs = os.path.join(args.model, "refs")
    os.makedirs(refs, exist_ok=True)
    worst = 0.0
    ids = args.refs.split(",")
    for uid in ids:
        k = test["ids"].index(uid)
        x = norm(test["feats"][k])
        with torch.no_grad():
            expected = model(x[None])[0].numpy()
        worst = max(worst, float(np.abs(run_description(layers, x.numpy()) - expected).max()))
        np.save(os.path.join(refs, test["ids"][k] + ".input.npy"), x.numpy().astype("<f4"))
        np.save(os.path.join(refs, test["ids"][k] + ".expected.npy"), expected.astype("<f4"))
    print(f"{len(data)} bytes; max |numpy description - PyTorch| over {len(ids)} utterances: {worst:.3g}")
    targets = [symbols.encode(t) for t in test["texts"]]
    acc = train.accuracy(model, [norm(f) for f in test["feats"]], targets, range(len(targets)))
    print(f"greedy phrase accuracy on the {len(targets)} held-out phrases: {100 * acc:.1f} %")
    if worst > 1e-4:
        sys.exit("the description does not reproduce the PyTorch network")


if __name__ == "__main__":
    main()
