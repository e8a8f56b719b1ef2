#!/usr/bin/python3
"""Writes the trained acoustic model as a network description ("<name>.numpy") and checks it.

Usage: export.py [--model DIR] [--name am] [--feats DIR] [--corpus DIR] [--check N] [--refs N]
  Reads DIR/am.pt, writes DIR/<name>.numpy and DIR/<name>.cms.txt (the cms processor's
  "cmn_init" and "var_init" values), and reference data of N test utterances for the
  engine's end-to-end test in DIR/refs/: <id>.wav, <id>.feat.npy (torch_feat rows),
  <id>.cms.npy (normalised rows), <id>.logp.npy (network output, in the archive's numbering of
  the outputs, tokens.ARCHIVE_TOKENS) and transcripts.tsv. Then reads the description back with a reader that follows
  the network loader's rules (text line, NumPy 1.0 records, only the shape read from the header),
  runs it with plain numpy code that computes what the engine's layers compute (unrolled
  convolution with its zero padding, LSTM steps with gate order i, f, g, o, reverse direction
  from the block's end) and compares with the PyTorch model on N test utterances.

Layer lines:
  vantor:conv1d 40 128 5 3 2 1 1     weight [128, 5*40] (tap-major, channels within a tap), bias [128]
  vantor:act relu
  vantor:torchlstm 128 256           W_ih [1024,128], W_hh [1024,256], b_ih, b_hh
  vantor:torchlstm 256 256           the same with W_ih [1024,256]
  vantor:log_softmax 256 35          weight [35,256], bias [35]; rows in the archive's numbering
(a bidirectional network, train.BIDIRECTIONAL, writes vantor:torchbilstm lines with the
reverse direction's four records after the forward ones)
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import io  # noqa: E402
import json  # noqa: E402
import shutil  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402
import torch  # noqa: E402

import features  # noqa: E402
import tokens  # noqa: E402
import train  # noqa: E402
from data_root import data_path  # noqa: E402


LSTM_KIND = "vantor:torchbilstm" if train.BIDIRECTIONAL else "vantor:torchlstm"


def write_tensor(out, array):
    a = np.ascontiguousarray(np.asarray(array, dtype="<f4"))
    np.lib.format.write_array(out, a, version=(1, 0), allow_pickle=False)


def lstm_records(lstm):
    sd = {k: v.detach().numpy() for k, v in lstm.state_dict().items()}
    recs = []
    for suffix in ("_l0", "_l0_reverse")[:train.DIRECTIONS]:
        recs += [sd["weight_ih" + suffix], sd["weight_hh" + suffix],
                 sd["bias_ih" + suffix], sd["bias_hh" + suffix]]
    return recs


def description(model):
    width = train.DIRECTIONS * train.HIDDEN
    conv_w = model.conv.weight.detach().numpy()                     # [out, in, kernel]
    out_ch, in_ch, kernel = conv_w.shape
    conv_w = conv_w.transpose(0, 2, 1).reshape(out_ch, kernel * in_ch)
    layers = [
        (f"vantor:conv1d {in_ch} {out_ch} {kernel} {train.STRIDE} {train.PADDING} 1 1",
         [conv_w, model.conv.bias.detach().numpy()]),
        ("vantor:act relu", []),
        (f"{LSTM_KIND} {train.CONV_CHANNELS} {train.HIDDEN}", lstm_records(model.lstm1)),
        (f"{LSTM_KIND} {width} {train.HIDDEN}", lstm_records(model.lstm2)),
        # The outputs in the archive's numbering (tokens.ARCHIVE_ORDER).
        (f"vantor:log_softmax {width} {train.N_OUT}",
         [model.out.weight.detach().numpy()[tokens.ARCHIVE_ORDER],
          model.out.bias.detach().numpy()[tokens.ARCHIVE_ORDER]]),
    ]
    buf = io.BytesIO()
    for line, tensors in layers:
        buf.write(line.encode("ascii") + b"\n")
        for t in tensors:
            write_tensor(buf, t)
    return buf.getvalue()


def read_description(data):
    """[(tokens, [arrays])] read as the network loader reads the stream."""
    pos, layers = 0, []
    counts = {"vantor:conv1d": 2, "vantor:act": 0, "vantor:torchbilstm": 8, "vantor:torchlstm": 4,
              "vantor:log_softmax": 2, "vantor:relu": 2, "vantor:softmax": 2}
    while True:
        end = data.find(b"\n", pos)
        if end < 0:
            break
        toks = data[pos:end].decode("ascii").split(" ")
        pos = end + 1
        arrays = []
        for _ in range(counts[toks[0].lower()]):
            if data[pos + 1:pos + 6] != b"NUMPY":
                raise ValueError("bad tensor magic")
            hend = data.index(b"\n", pos + 10)
            header = data[pos + 10:hend].decode("latin-1").replace(" ", "")
            shape_text = header.split("'shape':(", 1)[1].split(")", 1)[0]
            shape = [int(s) for s in shape_text.split(",") if s]
            rows, cols = (shape[0], shape[1]) if len(shape) >= 2 else (1, shape[0])
            start = hend + 1
            values = np.frombuffer(data[start:start + rows * cols * 4], dtype="<f4")
            arrays.append(values.reshape(rows, cols) if len(shape) >= 2 else values.copy())
            pos = start + rows * cols * 4
        layers.append((toks, arrays))
    return layers


def run_description(layers, x):
    """What the engine computes for one utterance passed as a single final block."""
    x = x.astype(np.float32)
    for toks, arrays in layers:
        kind = toks[0]
        if kind == "vantor:conv1d":
            isize, size, kernel, stride, pad = (int(t) for t in toks[1:6])
            weight = arrays[0].T                                     # (kernel*isize) x size
            length = pad + x.shape[0] + pad
            n = (length - kernel) // stride + 1
            unrolled = np.zeros((n, kernel * isize), np.float32)
            for i in range(n):
                for k in range(kernel):
                    p = i * stride + k - pad
                    if 0 <= p < x.shape[0]:
                        unrolled[i, k * isize:(k + 1) * isize] = x[p]
            x = unrolled @ weight + arrays[1]
        elif kind == "vantor:act":
            assert toks[1] == "relu"
            x = np.maximum(x, 0)
        elif kind == "vantor:torchbilstm":
            hidden = int(toks[2])
            fwd = lstm_direction(x, *arrays[:4], hidden, reverse=False)
            bwd = lstm_direction(x, *arrays[4:], hidden, reverse=True)
            x = np.concatenate([fwd, bwd], axis=1)
        elif kind == "vantor:torchlstm":
            x = lstm_direction(x, *arrays[:4], int(toks[2]), reverse=False)
        elif kind == "vantor:log_softmax":
            z = x @ arrays[0].T + arrays[1]
            q = z - z.max(axis=1, keepdims=True)
            x = q - np.log(np.exp(q).sum(axis=1, keepdims=True))
        else:
            raise ValueError(kind)
    return x


def sigmoid(v):
    return 1.0 / (1.0 + np.exp(-v))


def lstm_direction(x, w_ih, w_hh, b_ih, b_hh, hidden, reverse):
    gates = x @ w_ih.T + b_ih
    h = np.zeros(hidden, np.float32)
    c = np.zeros(hidden, np.float32)
    out = np.zeros((x.shape[0], hidden), np.float32)
    order = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    for t in order:
        p = gates[t] + w_hh @ h + b_hh
        i, f = sigmoid(p[:hidden]), sigmoid(p[hidden:2 * hidden])
        g, o = np.tanh(p[2 * hidden:3 * hidden]), sigmoid(p[3 * hidden:])
        c = f * c + i * g
        h = o * np.tanh(c)
        out[t] = h
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--model", default=os.environ.get("MODEL_DIR") or data_path("model"))
    ap.add_argument("--feats", default=os.environ.get("FEATS_DIR") or data_path("feats"))
    ap.add_argument("--name", default="am")
    ap.add_argument("--corpus", default=os.environ.get("CORPUS_DIR") or data_path("corpus"))
    ap.add_argument("--check", type=int, default=20)
    ap.add_argument("--refs", type=int, default=5)
    args = ap.parse_args()
    torch.set_num_threads(4)

    model = train.AcousticModel()
    model.load_state_dict(torch.load(os.path.join(args.model, "am.pt")))
    model.eval()
    data = description(model)
    path = os.path.join(args.model, args.name + ".numpy")
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    with open(os.path.join(args.model, "norm_stats.json")) as f:
        stats = json.load(f)
    with open(os.path.join(args.model, args.name + ".cms.txt"), "w") as f:
        f.write(f"cmn_init {stats['cmn_init']}\nvar_init {stats['var_init']}\n")
    print(f"{path}: {len(data)} bytes", file=sys.stderr)

    layers = read_description(data)
    mean = [float(v) for v in stats["cmn_init"].strip("[]").split(",")]
    var = [float(v) for v in stats["var_init"].strip("[]").split(",")]
    test = torch.load(os.path.join(args.feats, "test.pt"))
    worst, agree = 0.0, 0
    for feats, text in list(zip(test["feats"], test["texts"]))[:args.check]:
        x = features.normalise(feats, mean, var)
        ours = run_description(layers, x.numpy())
        with torch.no_grad():
            ref, n = model(x[None], torch.tensor([x.shape[0]]))
        ref = ref[0, :int(n[0])].numpy()[:, tokens.ARCHIVE_ORDER]
        if ours.shape != ref.shape:
            raise AssertionError(f"frames {ours.shape} vs {ref.shape}")
        worst = max(worst, float(np.abs(ours - ref).max()))
        training_order = torch.from_numpy(np.ascontiguousarray(ours[:, tokens.ARCHIVE_ORDER]))
        agree += train.greedy(training_order, ours.shape[0]) == tokens.encode(text)
    print(f"max |description - torch| log-prob over {args.check} utterances: {worst:.3g}; "
          f"greedy correct {agree}/{args.check}", file=sys.stderr)
    if worst > 1e-3:
        raise AssertionError("description does not reproduce the model")
    write_refs(model, args, test, mean, var)


def write_refs(model, args, test, mean, var):
    out = os.path.join(args.model, "refs")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "transcripts.tsv"), "w", encoding="utf-8") as tsv:
        rows = list(zip(test["ids"], test["feats"], test["texts"]))
        # Spread over the set: single numbers first, then pairs, then triples.
        picks = sorted({round(i * (len(rows) - 1) / max(args.refs - 1, 1)) for i in range(args.refs)})
        for uid, feats, text in (rows[i] for i in picks):
            shutil.copy(os.path.join(args.corpus, "test", uid + ".wav"), os.path.join(out, uid + ".wav"))
            x = features.normalise(feats, mean, var)
            with torch.no_grad():
                logp, _ = model(x[None], torch.tensor([x.shape[0]]))
            for suffix, array in (("feat", feats), ("cms", x), ("logp", logp[0][:, tokens.ARCHIVE_ORDER])):
                np.save(os.path.join(out, f"{uid}.{suffix}.npy"), np.ascontiguousarray(array.numpy(), dtype="<f4"))
            tsv.write(f"{uid}\t{text}\t{tokens.decode(train.greedy(logp[0], logp.shape[1]))}\n")


if __name__ == "__main__":
    main()
