#!/usr/bin/python3
"""Legacy filter-bank features of the corpus, and the fixed normalisation statistics.

Usage: legacy_features.py [--corpus DIR] [--out DIR] [--check]
  Writes OUT/train.pt and OUT/test.pt ({"ids", "texts", "feats": [float32 tensors]}) and
  OUT/norm_stats.json (per-bin mean and population variance over every training frame, in
  double, stored as float32; the "cms" processor's "cmn_init" and "var_init").
  --check compares the vectorised features with the per-element reference of
  tools/frontend/make_legacy_frontend_ref.py on 10 test files.
"""
import argparse
import json
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend"))

import legacy_fbank  # noqa: E402
from features import float_list_text, global_stats, read_tsv, read_wav  # noqa: E402
from make_legacy_frontend_ref import fbank_ref  # noqa: E402

from data_root import data_path  # noqa: E402

DATA = os.environ.get("LEGACY_DATA_DIR") or data_path("legacy")


def compute_split(corpus, name):
    rows = read_tsv(os.path.join(corpus, name + ".tsv"))
    rows = [r for r in rows if r.get("id")]
    feats = [torch.from_numpy(legacy_fbank.fbank(read_wav(os.path.join(corpus, name, r["id"] + ".wav"))))
             for r in rows]
    return {"ids": [r["id"] for r in rows], "texts": [r["text"] for r in rows], "feats": feats}


def check(corpus):
    rows = read_tsv(os.path.join(corpus, "test.tsv"))[:10]
    worst = 0.0
    for r in rows:
        s = read_wav(os.path.join(corpus, "test", r["id"] + ".wav"))
        ours, ref = legacy_fbank.fbank(s), fbank_ref(s.astype(np.float32))
        if ours.shape != ref.shape or ours.shape[0] != legacy_fbank.frame_count(len(s)):
            raise AssertionError("frame count")
        worst = max(worst, float(np.abs(ours - ref).max()))
    print(f"max |vectorised - per-element reference| over {len(rows)} files: {worst:.3g}")
    if worst > 1e-4:
        raise AssertionError("vectorised features differ from the reference")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", default=os.path.join(DATA, "corpus"))
    ap.add_argument("--out", default=os.path.join(DATA, "feats"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    if args.check:
        check(args.corpus)
        return
    os.makedirs(args.out, exist_ok=True)
    train = compute_split(args.corpus, "train")
    test = compute_split(args.corpus, "test")
    mean, var = global_stats(train["feats"])
    torch.save(train, os.path.join(args.out, "train.pt"))
    torch.save(test, os.path.join(args.out, "test.pt"))
    with open(os.path.join(args.out, "norm_stats.json"), "w") as f:
        json.dump({"cmn_init": float_list_text(mean), "var_init": float_list_text(var)}, f, indent=1)
    frames = sum(f.shape[0] for f in train["feats"])
    print(f"train {len(train['feats'])} utterances, {frames} frames; test {len(test['feats'])}")


if __name__ == "__main__":
    main()
