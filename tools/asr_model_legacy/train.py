#!/usr/bin/python3
"""Trains the legacy model's CTC network on the features written by legacy_features.py.

Usage: train.py [--feats DIR] [--out DIR] [--epochs N] [--lr PEAK] [--resume] [--minutes M]
  Reads FEATS/train.pt, FEATS/norm_stats.json; writes OUT/am.pt (state dict), OUT/norm_stats.json
  and OUT/train_log.json (appended to with --resume, which goes on from OUT/am.pt with a new
  one-cycle schedule). --extra SET.pt adds a set of silence_set.py (its items made of a dev
  phrase stay out of training); --init DESC starts from an exported description (am.numpy)
  instead of random weights. At the end the log gets the greedy phrase accuracy on
  FEATS/test.pt and, when present, on FEATS/test_silence.pt (the held-out phrases padded).

Network, one output row per 10 ms input frame (the legacy network processor does not stride):
  Linear 40 -> 128, ReLU -> LSTM 128 -> 160 -> LSTM 160 -> 160 (forward only, so a stream is
  recognised as it arrives, block by block) -> Linear 160 -> 68 -> log-softmax.
No convolution: the legacy 1-D convolution pads every block it is given with zeros, so its
output would depend on how a stream is cut.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import json  # noqa: E402
import random  # noqa: E402
import shutil  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402

import symbols  # noqa: E402

SEED = 5252
N_IN = 40
FRONT = 128
HIDDEN = 160
N_OUT = len(symbols.SYMBOLS)
from data_root import data_path  # noqa: E402

DATA = os.environ.get("LEGACY_DATA_DIR") or data_path("legacy")


class AcousticModel(nn.Module):
    def __init__(self):
        super().__init__()
        self.front = nn.Linear(N_IN, FRONT)
        self.lstm1 = nn.LSTM(FRONT, HIDDEN, batch_first=True)
        self.lstm2 = nn.LSTM(HIDDEN, HIDDEN, batch_first=True)
        self.out = nn.Linear(HIDDEN, N_OUT)
        self.dropout = nn.Dropout(0.1)

    def forward(self, x):
        """x: [batch, frames, 40], zero-padded after each utterance -> [batch, frames, 68]
        log-probabilities. The LSTMs run forward only, so the padding after an utterance never
        reaches its own frames; no packing needed."""
        h = torch.relu(self.front(x))
        h, _ = self.lstm1(h)
        h, _ = self.lstm2(self.dropout(h))
        return torch.log_softmax(self.out(self.dropout(h)), dim=-1)


def inverse_deviation(var):
    # As the "cms" processor builds it: float(1 / sqrt(double(v))).
    return (1.0 / np.sqrt(np.asarray(var, dtype=np.float32).astype(np.float64))).astype(np.float32)


def parse_list(text):
    return np.array([float(v) for v in text.strip("[]").split(",")], dtype=np.float32)


def normaliser(stats):
    mean = torch.from_numpy(parse_list(stats["cmn_init"]))
    scale = torch.from_numpy(inverse_deviation(parse_list(stats["var_init"])))
    return lambda f: (f - mean) * scale


def batches(lengths, indices, frames_per_batch, rng):
    """Length-bucketed batches of about frames_per_batch padded frames, in random order."""
    order = sorted(indices, key=lambda i: lengths[i])
    out, cur = [], []
    for i in order:
        if cur and (len(cur) + 1) * lengths[i] > frames_per_batch:
            out.append(cur)
            cur = []
        cur.append(i)
    if cur:
        out.append(cur)
    rng.shuffle(out)
    return out


def collate(feats, batch):
    lengths = torch.tensor([feats[i].shape[0] for i in batch])
    x = torch.zeros(len(batch), int(lengths.max()), N_IN)
    for k, i in enumerate(batch):
        x[k, :lengths[k]] = feats[i]
    return x, lengths


def greedy(logp):
    best = logp.argmax(-1).tolist()
    ids, prev = [], 0
    for b in best:
        if b != prev and b != 0:
            ids.append(b)
        prev = b
    return ids


def accuracy(model, feats, targets, indices):
    model.eval()
    right = 0
    with torch.no_grad():
        for i in indices:
            logp = model(feats[i][None])[0]
            right += greedy(logp) == targets[i]
    model.train()
    return right / max(1, len(indices))


def load_description(model, path):
    """Copies an exported description's tensors into the model (the layout export.py writes)."""
    import export  # here, not at the top: export imports this module
    with open(path, "rb") as f:
        layers = export.read_description(f.read())
    if [toks[0] for toks, _ in layers] != ["vantor:relu", "vantor:torchlstm", "vantor:torchlstm",
                                           "vantor:log_softmax"]:
        sys.exit(f"{path}: not the description of this network")
    targets = [[model.front.weight, model.front.bias],
               [model.lstm1.weight_ih_l0, model.lstm1.weight_hh_l0, model.lstm1.bias_ih_l0, model.lstm1.bias_hh_l0],
               [model.lstm2.weight_ih_l0, model.lstm2.weight_hh_l0, model.lstm2.bias_ih_l0, model.lstm2.bias_hh_l0],
               [model.out.weight, model.out.bias]]
    with torch.no_grad():
        for (_, arrays), params in zip(layers, targets):
            for a, p in zip(arrays, params):
                if tuple(a.shape) != tuple(p.shape):
                    sys.exit(f"{path}: tensor of shape {a.shape}, the network has {tuple(p.shape)}")
                p.copy_(torch.from_numpy(a))


def held_out(model, feats_dir, norm):
    """Greedy phrase accuracy on the held-out phrases, as spoken and padded with silence."""
    out = {}
    for name in ("test", "test_silence"):
        path = os.path.join(feats_dir, name + ".pt")
        if os.path.exists(path):
            data = torch.load(path)
            targets = [symbols.encode(t) for t in data["texts"]]
            out[name + "_accuracy"] = accuracy(model, [norm(f) for f in data["feats"]], targets,
                                               range(len(targets)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--feats", default=os.path.join(DATA, "feats"))
    ap.add_argument("--out", default=os.path.join(DATA, "model"))
    ap.add_argument("--epochs", type=int, default=6)
    ap.add_argument("--lr", type=float, default=3e-3, help="peak learning rate of the one-cycle schedule")
    ap.add_argument("--resume", action="store_true", help="go on from OUT/am.pt")
    ap.add_argument("--minutes", type=float, default=0.0, help="stop after this much training time")
    ap.add_argument("--frames-per-batch", type=int, default=12000)
    ap.add_argument("--extra", action="append", default=[], help="a further set of silence_set.py")
    ap.add_argument("--init", help="start from this exported description")
    ap.add_argument("--threads", type=int, default=1, help="torch threads (one is fastest on a busy machine)")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(SEED)
    rng = random.Random(SEED)

    with open(os.path.join(args.feats, "norm_stats.json")) as f:
        stats = json.load(f)
    norm = normaliser(stats)
    train = torch.load(os.path.join(args.feats, "train.pt"))
    feats = [norm(f) for f in train["feats"]]
    targets = [symbols.encode(t) for t in train["texts"]]
    lengths = [f.shape[0] for f in feats]
    everything = list(range(len(feats)))
    rng.shuffle(everything)
    dev, fit = sorted(everything[:200]), sorted(everything[200:])
    dev_ids = {train["ids"][i] for i in dev}
    for path in args.extra:
        extra = torch.load(path)
        for f, text, sources in zip(extra["feats"], extra["texts"], extra["sources"]):
            if not dev_ids & set(sources):
                fit.append(len(feats))
                feats.append(norm(f))
                targets.append(symbols.encode(text))
                lengths.append(f.shape[0])

    model = AcousticModel()
    log = {"runs": []}
    if args.resume:
        model.load_state_dict(torch.load(os.path.join(args.out, "am.pt")))
        with open(os.path.join(args.out, "train_log.json")) as f:
            log = json.load(f)
        rng = random.Random(SEED + len(log["runs"]))
    if args.init:
        load_description(model, args.init)
    params = sum(p.numel() for p in model.parameters())
    steps_per_epoch = len(batches(lengths, fit, args.frames_per_batch, random.Random(0)))
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.epochs * steps_per_epoch,
                                                pct_start=0.15)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    run_log = {"parameters": params, "epochs": args.epochs, "peak_lr": args.lr, "resumed": args.resume,
               "frames_per_batch": args.frames_per_batch, "extra": [os.path.basename(p) for p in args.extra],
               "init": bool(args.init),
               "results": []}
    log["runs"].append(run_log)
    print(f"{params} parameters, {len(fit)} training and {len(dev)} dev utterances, "
          f"{steps_per_epoch} batches per epoch", flush=True)
    started = time.time()
    stop = False
    for epoch in range(args.epochs):
        total, count = 0.0, 0
        for step, batch in enumerate(batches(lengths, fit, args.frames_per_batch, rng)):
            x, xl = collate(feats, batch)
            y = torch.tensor([s for i in batch for s in targets[i]])
            yl = torch.tensor([len(targets[i]) for i in batch])
            logp = model(x)
            loss = ctc(logp.transpose(0, 1), y, xl, yl)
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            opt.step()
            sched.step()
            total += float(loss)
            count += 1
            if step % 50 == 0:
                print(f"epoch {epoch + 1} step {step} loss {total / count:.3f} "
                      f"{(time.time() - started) / 60:.1f} min", flush=True)
            if args.minutes and time.time() - started > args.minutes * 60:
                stop = True
                break
        acc = accuracy(model, feats, targets, dev)
        entry = {"epoch": epoch + 1, "loss": total / max(1, count), "dev_accuracy": acc,
                 "minutes": (time.time() - started) / 60}
        run_log["results"].append(entry)
        print(entry, flush=True)
        os.makedirs(args.out, exist_ok=True)
        torch.save(model.state_dict(), os.path.join(args.out, "am.pt"))
        if stop:
            break
    run_log["held_out"] = held_out(model, args.feats, norm)
    print(run_log["held_out"], flush=True)
    shutil.copyfile(os.path.join(args.feats, "norm_stats.json"), os.path.join(args.out, "norm_stats.json"))
    with open(os.path.join(args.out, "train_log.json"), "w") as f:
        json.dump(log, f, indent=1)


if __name__ == "__main__":
    main()
