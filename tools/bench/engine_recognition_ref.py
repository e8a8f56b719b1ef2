#!/usr/bin/python3
"""PyTorch reference for the recognition benchmark (sonaro/engine/bench/engine_recognition_bench.cc).

Builds the benchmark's 60 s stream (the committed test WAVs one after another), computes its
features with the engine's recipe (tools/asr_model/features.py) and normalisation (the cms
statistics of the archive's config.json), runs the archive's network (am.numpy, read with the
zarc tool of the Release build) in PyTorch on one thread, then runs the engine's BM_NetworkPass
on the same rows and prints both real-time factors and their ratio. The same for the voice
activity network (vad.numpy), stepped row by row with its LSTM state kept, as the "vad_nn"
processor runs it, against BM_VadNetworkRows.

    /usr/bin/python3 tools/bench/engine_recognition_ref.py [--build build-release]
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "asr_model"))

import export  # noqa: E402
import features  # noqa: E402
from nn_linear_ref import timed  # noqa: E402

MODEL_DIR = os.path.join(ROOT, "models", "numbers-ru")
ARCHIVE = os.path.join(MODEL_DIR, "numbers.zarc")
SECONDS = 60


def stream_samples():
    with open(os.path.join(MODEL_DIR, "test", "transcripts.tsv"), encoding="utf-8") as f:
        ids = [line.split("\t", 1)[0] for line in f if line.strip()]
    parts, total, i = [], 0, 0
    while total < SECONDS * features.RATE:
        s = features.read_wav(os.path.join(MODEL_DIR, "test", ids[i % len(ids)] + ".wav"))
        parts.append(s)
        total += len(s)
        i += 1
    return np.concatenate(parts)[:SECONDS * features.RATE]


def member(zarc, name):
    return subprocess.run([zarc, "cat", ARCHIVE, name], check=True, capture_output=True).stdout


def find_key(node, key):
    if isinstance(node, dict):
        if key in node:
            return node[key]
        for v in node.values():
            found = find_key(v, key)
            if found is not None:
                return found
    return None


def float_list(text):
    return [float(v) for v in text.strip("[]").split(",")]


class TorchNetwork(nn.Module):
    """The description's layers as PyTorch modules, weights copied in."""

    def __init__(self, layers):
        super().__init__()
        self.steps = []
        for toks, arrays in layers:
            kind = toks[0]
            if kind == "vantor:conv1d":
                isize, size, kernel, stride, pad = (int(t) for t in toks[1:6])
                conv = nn.Conv1d(isize, size, kernel, stride=stride, padding=pad)
                w = np.array(arrays[0], np.float32).reshape(size, kernel, isize).transpose(0, 2, 1)
                conv.weight.data = torch.from_numpy(np.ascontiguousarray(w))
                conv.bias.data = torch.from_numpy(np.array(arrays[1], np.float32).reshape(-1))
                self.add_module(f"l{len(self.steps)}", conv)
                self.steps.append(lambda x, m=conv: m(x.T[None])[0].T)
            elif kind == "vantor:act":
                self.steps.append(torch.relu)
            elif kind in ("vantor:torchlstm", "vantor:torchbilstm"):
                bi = kind == "vantor:torchbilstm"
                lstm = nn.LSTM(int(toks[1]), int(toks[2]), bidirectional=bi)
                names = ["weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0"]
                if bi:
                    names += [n + "_reverse" for n in names]
                for n, a in zip(names, arrays):
                    getattr(lstm, n).data = torch.from_numpy(np.array(a, np.float32).reshape(
                        getattr(lstm, n).shape))
                self.add_module(f"l{len(self.steps)}", lstm)
                self.steps.append(lambda x, m=lstm: m(x[:, None])[0][:, 0])
            elif kind == "vantor:log_softmax":
                lin = nn.Linear(int(toks[1]), int(toks[2]))
                lin.weight.data = torch.from_numpy(np.array(arrays[0], np.float32))
                lin.bias.data = torch.from_numpy(np.array(arrays[1], np.float32).reshape(-1))
                self.add_module(f"l{len(self.steps)}", lin)
                self.steps.append(lambda x, m=lin: torch.log_softmax(m(x), dim=-1))
            else:
                raise ValueError(kind)

    def forward(self, x):
        for step in self.steps:
            x = step(x)
        return x


def torch_linear(tokens, arrays):
    lin = nn.Linear(int(tokens[1]), int(tokens[2]))
    lin.weight.data = torch.from_numpy(np.array(arrays[0], np.float32))
    lin.bias.data = torch.from_numpy(np.array(arrays[1], np.float32).reshape(-1))
    return lin


def vad_stepper(layers):
    """The voice activity description (relu linear, LSTM, softmax linear) run one row at a time."""
    (t_in, a_in), (t_lstm, a_lstm), (t_out, a_out) = layers
    inp, out = torch_linear(t_in, a_in), torch_linear(t_out, a_out)
    lstm = nn.LSTM(int(t_lstm[1]), int(t_lstm[2]))
    for n, a in zip(["weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0"], a_lstm):
        getattr(lstm, n).data = torch.from_numpy(np.array(a, np.float32).reshape(getattr(lstm, n).shape))

    def run(rows):
        state = None
        for r in rows:
            y, state = lstm(torch.relu(inp(r[None]))[None], state)
            torch.softmax(out(y[0]), dim=-1)
    return run


def engine_time(bench, name, rows_path):
    out = subprocess.run([bench, f"--benchmark_filter={name}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, SONARO_BENCH_FEATURES=rows_path)).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["real_time"] / 1e3 if run.get("time_unit") == "ms" else run["real_time"] / 1e9


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    args = ap.parse_args()
    torch.set_num_threads(1)
    zarc = os.path.join(args.build, "tools", "zarc", "zarc")
    bench = os.path.join(args.build, "bench", "bench_engine_recognition_bench")

    config = json.loads(member(zarc, "config.json"))
    mean = float_list(find_key(config, "cmn_init"))
    var = float_list(find_key(config, "var_init"))
    rows = features.normalise(features.torch_feat(stream_samples()), mean, var)
    rows_path = os.path.join(args.build, "bench_features.npy")
    np.save(rows_path, rows.numpy().astype("<f4"))

    net = TorchNetwork(export.read_description(member(zarc, "am.numpy")))
    with torch.no_grad():
        torch_seconds = timed(lambda: net(rows))
    audio = rows.shape[0] * 0.01
    print(f"PyTorch network, one thread, {rows.shape[0]} rows: {torch_seconds * 1e3:.1f} ms, "
          f"rtf {torch_seconds / audio:.5f}")

    engine_seconds = engine_time(bench, "BM_NetworkPass", rows_path)
    print(f"engine network, same rows: {engine_seconds * 1e3:.1f} ms, rtf {engine_seconds / audio:.5f}")
    print(f"engine / PyTorch time: {engine_seconds / torch_seconds:.2f}")

    vad = vad_stepper(export.read_description(member(zarc, "vad.numpy")))
    with torch.no_grad():
        torch_vad = timed(lambda: vad(rows))
    print(f"PyTorch voice activity network, row by row: {torch_vad * 1e3 / audio:.2f} ms per audio second")
    engine_vad = engine_time(bench, "BM_VadNetworkRows", rows_path)
    print(f"engine voice activity network, same rows: {engine_vad * 1e3 / audio:.2f} ms per audio second")
    print(f"engine / PyTorch time: {engine_vad / torch_vad:.2f}")


if __name__ == "__main__":
    main()
