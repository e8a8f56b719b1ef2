#!/usr/bin/python3
"""Trains the small CTC acoustic model on the features written by features.py.

Usage: train.py [--feats DIR] [--out DIR] [--epochs N] [--minutes M]
  Reads FEATS/train.pt, FEATS/test.pt, FEATS/norm_stats.json; writes OUT/am.pt (state dict),
  OUT/norm_stats.json, OUT/tokens.txt and OUT/train_log.json.

Network (frames of 40 normalised log mel values at 10 ms in, 35 log-probabilities at 30 ms out):
  Conv1d(40 -> 128, kernel 5, stride 3, zero padding 2 on both sides) -> ReLU
  -> LSTM 128 -> 256 -> LSTM 256 -> 256 (forward only, so a stream can be recognised as it
  arrives) -> Linear 256 -> 35 -> log-softmax.
An utterance of T frames gives (T - 1) // 3 + 1 output frames, exactly what the engine's
convolution gives with left and right padding 2 when the whole utterance is one final block.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import collections  # noqa: E402
import json  # noqa: E402
import random  # noqa: E402
import shutil  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import torch  # noqa: E402
from torch import nn  # noqa: E402

import features  # noqa: E402
import tokens  # noqa: E402
from data_root import data_path  # noqa: E402

SEED = 1215
N_IN = features.N_MELS
CONV_CHANNELS = 128
KERNEL = 5
STRIDE = 3
PADDING = 2
HIDDEN = 256
BIDIRECTIONAL = False
DIRECTIONS = 2 if BIDIRECTIONAL else 1
N_OUT = len(tokens.TOKENS)


class AcousticModel(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv = nn.Conv1d(N_IN, CONV_CHANNELS, KERNEL, stride=STRIDE, padding=PADDING)
        self.lstm1 = nn.LSTM(CONV_CHANNELS, HIDDEN, batch_first=True, bidirectional=BIDIRECTIONAL)
        self.lstm2 = nn.LSTM(DIRECTIONS * HIDDEN, HIDDEN, batch_first=True,
                             bidirectional=BIDIRECTIONAL)
        self.out = nn.Linear(DIRECTIONS * HIDDEN, N_OUT)
        self.dropout = nn.Dropout(0.1)

    @staticmethod
    def output_lengths(lengths):
        return (lengths + 2 * PADDING - KERNEL) // STRIDE + 1

    def forward(self, x, lengths):
        """x: [batch, frames, 40] zero-padded after each utterance -> ([batch, out, 35], out lengths).

        The zeros after a shorter utterance are what the engine's right padding supplies, and
        the LSTMs see only each utterance's own frames (packed), as the engine runs one utterance.
        """
        y = torch.relu(self.conv(x.transpose(1, 2))).transpose(1, 2)
        out_len = self.output_lengths(lengths)
        for i, lstm in enumerate((self.lstm1, self.lstm2)):
            if i:
                y = self.dropout(y)
            packed = nn.utils.rnn.pack_padded_sequence(y, out_len, batch_first=True,
                                                       enforce_sorted=False)
            y, _ = lstm(packed)
            y, _ = nn.utils.rnn.pad_packed_sequence(y, batch_first=True)
        return torch.log_softmax(self.out(self.dropout(y)), dim=-1), out_len


def load_split(feats_dir, name, mean, var):
    data = torch.load(os.path.join(feats_dir, name + ".pt"))
    feats = [features.normalise(f, mean, var) for f in data["feats"]]
    return feats, data["texts"]


def batches(indices, lengths, frames_per_batch, rng):
    """Length-bucketed batches of about frames_per_batch padded frames, in random order."""
    order = sorted(indices, key=lambda i: (lengths[i], rng.random()))
    out, cur, longest = [], [], 0
    for i in order:
        longest_new = max(longest, lengths[i])
        if cur and longest_new * (len(cur) + 1) > frames_per_batch:
            out.append(cur)
            cur, longest_new = [], lengths[i]
        cur.append(i)
        longest = longest_new
    if cur:
        out.append(cur)
    rng.shuffle(out)
    return out


def collate(feats, batch):
    lengths = torch.tensor([feats[i].shape[0] for i in batch])
    x = nn.utils.rnn.pad_sequence([feats[i] for i in batch], batch_first=True)
    return x, lengths


def greedy(logp, length):
    best = logp[:length].argmax(-1).tolist()
    ids, prev = [], 0
    for t in best:
        if t != prev and t != 0:
            ids.append(t)
        prev = t
    return ids


def accuracy(model, feats, texts, indices, show_errors=0):
    model.eval()
    correct, errors = 0, []
    with torch.no_grad():
        for start in range(0, len(indices), 64):
            batch = indices[start:start + 64]
            x, lengths = collate(feats, batch)
            logp, out_len = model(x, lengths)
            for j, i in enumerate(batch):
                hyp = greedy(logp[j], int(out_len[j]))
                if hyp == tokens.encode(texts[i]):
                    correct += 1
                elif len(errors) < show_errors:
                    errors.append((texts[i], tokens.decode(hyp)))
    model.train()
    return correct / max(len(indices), 1), errors


def split_dev(texts, rng, count):
    # Only texts that occur once (the single numbers are spoken twice), so the dev
    # phrases are unseen by the rest of the training set.
    seen = collections.Counter(texts)
    once = [i for i, t in enumerate(texts) if seen[t] == 1]
    dev = set(rng.sample(once, count))
    train = [i for i in range(len(texts)) if i not in dev]
    return train, sorted(dev)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--feats", default=os.environ.get("FEATS_DIR") or data_path("feats"))
    ap.add_argument("--out", default=os.environ.get("MODEL_DIR") or data_path("model"))
    ap.add_argument("--epochs", type=int, default=6)
    ap.add_argument("--minutes", type=float, default=40.0, help="stop after this much training")
    ap.add_argument("--frames-per-batch", type=int, default=10000)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--init", help="state dict to start from (fine-tuning)")
    args = ap.parse_args()

    torch.set_num_threads(4)
    torch.manual_seed(SEED)
    rng = random.Random(SEED)

    with open(os.path.join(args.feats, "norm_stats.json")) as f:
        stats = json.load(f)
    mean = [float(v) for v in stats["cmn_init"].strip("[]").split(",")]
    var = [float(v) for v in stats["var_init"].strip("[]").split(",")]
    feats, texts = load_split(args.feats, "train", mean, var)
    test_feats, test_texts = load_split(args.feats, "test", mean, var)
    train_idx, dev_idx = split_dev(texts, rng, 300)
    lengths = [f.shape[0] for f in feats]
    for i in train_idx:
        n_out = int(AcousticModel.output_lengths(torch.tensor(lengths[i])))
        if n_out < len(tokens.encode(texts[i])):
            raise RuntimeError(f"utterance {i} too fast for the output frame rate")

    model = AcousticModel()
    if args.init:
        model.load_state_dict(torch.load(args.init))
    n_params = sum(p.numel() for p in model.parameters())
    print(f"parameters: {n_params}", file=sys.stderr)
    plan = [batches(train_idx, lengths, args.frames_per_batch, rng) for _ in range(args.epochs)]
    steps = sum(len(p) for p in plan)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=steps,
                                                pct_start=0.15)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    log = {"parameters": n_params, "epochs": []}
    os.makedirs(args.out, exist_ok=True)
    started = time.time()
    for epoch, epoch_batches in enumerate(plan):
        total, count = 0.0, 0
        for batch in epoch_batches:
            x, lens = collate(feats, batch)
            targets = [torch.tensor(tokens.encode(texts[i])) for i in batch]
            logp, out_len = model(x, lens)
            loss = ctc(logp.transpose(0, 1), torch.cat(targets), out_len,
                       torch.tensor([len(t) for t in targets]))
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            opt.step()
            sched.step()
            total += float(loss) * len(batch)
            count += len(batch)
        dev_acc, _ = accuracy(model, feats, texts, dev_idx)
        minutes = (time.time() - started) / 60
        entry = {"epoch": epoch + 1, "loss": total / count, "dev_accuracy": dev_acc,
                 "minutes": round(minutes, 2)}
        log["epochs"].append(entry)
        print(json.dumps(entry), file=sys.stderr, flush=True)
        torch.save(model.state_dict(), os.path.join(args.out, "am.pt"))
        if minutes > args.minutes:
            print("time budget reached", file=sys.stderr)
            break

    test_acc, errors = accuracy(model, test_feats, test_texts, list(range(len(test_texts))), 20)
    log.update({"test_accuracy": test_acc, "test_utterances": len(test_texts),
                "test_errors": errors, "training_minutes": round((time.time() - started) / 60, 2)})
    print(f"test phrase accuracy: {test_acc:.4f} ({len(test_texts)} utterances)", file=sys.stderr)
    for ref, hyp in errors:
        print(f"  REF {ref}\n  HYP {hyp}", file=sys.stderr)
    shutil.copy(os.path.join(args.feats, "norm_stats.json"), os.path.join(args.out, "norm_stats.json"))
    tokens.write_token_file(os.path.join(args.out, "tokens.txt"))
    with open(os.path.join(args.out, "train_log.json"), "w", encoding="utf-8") as f:
        json.dump(log, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
