#!/usr/bin/python3
"""Utterances with silence around and between phrases, and extra "ноль" phrases, for training.

Usage: silence_set.py [--corpus DIR] [--feats DIR] [--jobs N]
  Synthesises CORPUS/zero/*.wav and CORPUS/zero.tsv (phrases holding "ноль", the same voices
  and ranges as corpus.py; "ноль пять" is left out, so it can be tried as an unseen phrase).
  Writes FEATS/silence.pt ({"ids", "texts", "sources", "feats"}): the zero phrases as spoken,
  then every training and zero phrase once more with 0-2.5 s of silence before and after it,
  then pairs of them joined by 0.05-2.5 s of silence; "sources" names the corpus utterances
  each item is made of, so train.py can keep its dev phrases out. Every third padded item has a
  low Gaussian noise floor (sd 1-8 sample units) over the whole of it.
  Writes FEATS/test_silence.pt: every held-out phrase with 0.3, 1 and 2 s of silence before it
  and 0.5 s after it (no noise), the figures the training log reports.
Everything follows one fixed seed.
"""
import argparse
import multiprocessing
import os
import random
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))

import legacy_fbank  # noqa: E402
from corpus import renditions, write_split  # noqa: E402
from features import read_tsv, read_wav  # noqa: E402
from numbers_ru import phrase_text  # noqa: E402

SEED = 20261217
RATE = 16000
from data_root import data_path  # noqa: E402

DATA = os.environ.get("LEGACY_DATA_DIR") or data_path("legacy")
MAX_SILENCE = 2.5
ZERO_SINGLES = 60
ZERO_PAIRS = 300
ZERO_TRIPLES = 100
JOINS = 1500
TEST_LEADS = (0.3, 1.0, 2.0)
TEST_TRAIL = 0.5
UNSEEN = "ноль пять"


def zero_phrases(rng):
    """Number tuples holding at least one 0, "ноль пять" excluded."""
    out = [(0,)] * ZERO_SINGLES
    while len(out) < ZERO_SINGLES + ZERO_PAIRS + ZERO_TRIPLES:
        length = 2 if len(out) < ZERO_SINGLES + ZERO_PAIRS else 3
        seq = [rng.randrange(1000) for _ in range(length)]
        seq[rng.randrange(length)] = 0
        if phrase_text(seq) != UNSEEN:
            out.append(tuple(seq))
    return out


def silence(seconds):
    return np.zeros(int(round(seconds * RATE)), dtype=np.int16)


def with_noise(samples, sd, seed):
    noise = np.random.default_rng(seed).normal(0.0, sd, len(samples))
    return np.clip(np.round(samples + noise), -32768, 32767).astype(np.int16)


def features(samples):
    return torch.from_numpy(legacy_fbank.fbank(samples))


def build(job):
    """job: (parts, gaps, noise_sd, seed); parts are wav paths, gaps the silences around and
    between them (one more than the parts)."""
    parts, gaps, sd, seed = job
    pieces = [silence(gaps[0])]
    for path, gap in zip(parts, gaps[1:]):
        pieces += [read_wav(path), silence(gap)]
    samples = np.concatenate(pieces)
    return features(with_noise(samples, sd, seed) if sd else samples)


def padded_plan(rng, rows, wav):
    jobs, meta = [], []
    for k, r in enumerate(rows):
        sd = rng.uniform(1.0, 8.0) if k % 3 == 2 else 0.0
        jobs.append(([wav(r)], [rng.uniform(0, MAX_SILENCE), rng.uniform(0, MAX_SILENCE)], sd, rng.randrange(1 << 30)))
        meta.append(("p" + r["id"], r["text"], [r["id"]]))
    for k in range(JOINS):
        a, b = rng.sample(rows, 2)
        sd = rng.uniform(1.0, 8.0) if k % 3 == 2 else 0.0
        gaps = [rng.uniform(0, MAX_SILENCE), rng.uniform(0.05, MAX_SILENCE), rng.uniform(0, MAX_SILENCE)]
        jobs.append(([wav(a), wav(b)], gaps, sd, rng.randrange(1 << 30)))
        meta.append((f"j{k:05d}", a["text"] + " " + b["text"], [a["id"], b["id"]]))
    return jobs, meta


def run_jobs(jobs, meta, workers):
    # Fresh workers, not forks of a process that has started torch's threads.
    with ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn")) as pool:
        feats = list(pool.map(build, jobs, chunksize=32))
    return {"ids": [m[0] for m in meta], "texts": [m[1] for m in meta], "sources": [m[2] for m in meta],
            "feats": feats}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", default=os.path.join(DATA, "corpus"))
    ap.add_argument("--feats", default=os.path.join(DATA, "feats"))
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    rng = random.Random(SEED)
    zero_rows = renditions(rng, zero_phrases(rng), "ze")
    write_split(args.corpus, "zero", zero_rows, args.jobs)

    def wav_of(split):
        return lambda r: os.path.join(args.corpus, split, r["id"] + ".wav")

    train_rows = [r for r in read_tsv(os.path.join(args.corpus, "train.tsv")) if r.get("id")]
    zero_rows = [r for r in read_tsv(os.path.join(args.corpus, "zero.tsv")) if r.get("id")]
    paths = {r["id"]: wav_of("train")(r) for r in train_rows}
    paths.update({r["id"]: wav_of("zero")(r) for r in zero_rows})
    jobs = [([paths[r["id"]]], [0.0, 0.0], 0.0, 0) for r in zero_rows]
    meta = [(r["id"], r["text"], [r["id"]]) for r in zero_rows]
    more_jobs, more_meta = padded_plan(rng, train_rows + zero_rows, lambda r: paths[r["id"]])
    os.makedirs(args.feats, exist_ok=True)
    out = run_jobs(jobs + more_jobs, meta + more_meta, args.jobs)
    torch.save(out, os.path.join(args.feats, "silence.pt"))
    frames = sum(f.shape[0] for f in out["feats"])
    print(f"silence set: {len(out['feats'])} utterances, {frames} frames")

    test_rows = [r for r in read_tsv(os.path.join(args.corpus, "test.tsv")) if r.get("id")]
    jobs, meta = [], []
    for lead in TEST_LEADS:
        for r in test_rows:
            jobs.append(([wav_of("test")(r)], [lead, TEST_TRAIL], 0.0, 0))
            meta.append((f"{r['id']}+{lead}", r["text"], [r["id"]]))
    torch.save(run_jobs(jobs, meta, args.jobs), os.path.join(args.feats, "test_silence.pt"))
    print(f"padded test set: {len(jobs)} utterances")


if __name__ == "__main__":
    main()
