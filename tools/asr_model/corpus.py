#!/usr/bin/python3
"""Synthetic Russian number corpus spoken by espeak-ng, 16 kHz mono 16-bit.

Usage: corpus.py [--out DIR] [--jobs N]   (DIR defaults to $CORPUS_DIR or ~/.cache/sonaro/data/corpus)

Writes DIR/train/*.wav, DIR/test/*.wav and DIR/train.tsv, DIR/test.tsv with the columns
id, text, voice, speed, pitch, amplitude, samples. The test phrases never occur as training
phrases. Everything is derived from one fixed seed, so a rerun writes the same corpus.
"""
import argparse
import os
import random
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor

from numbers_ru import phrase_text
from data_root import data_path

SEED = 20261215
VOICES = ["ru", "ru+m1", "ru+m2", "ru+m3", "ru+m4", "ru+m5", "ru+m6", "ru+m7",
          "ru+f1", "ru+f2", "ru+f3", "ru+f4", "ru+f5", "ru+klatt"]
SPEED = (120, 200)      # words per minute
PITCH = (30, 70)
AMPLITUDE = (60, 140)   # espeak-ng's default is 100

TEST_SINGLES = 100
TEST_PAIRS = 150
TEST_TRIPLES = 150
TRAIN_SINGLE_REPEATS = 2
TRAIN_PAIRS = 2000
TRAIN_TRIPLES = 2000


def random_sequences(rng, count, length, taken):
    out = []
    while len(out) < count:
        seq = tuple(rng.randrange(1000) for _ in range(length))
        # Texts, not tuples: (20, 1) and (21,) are both "двадцать один".
        if phrase_text(seq) not in taken:
            taken.add(phrase_text(seq))
            out.append(seq)
    return out


def plan(rng):
    """Returns (train, test) lists of number tuples; no test tuple is a training tuple."""
    singles = list(range(1000))
    rng.shuffle(singles)
    test = [(n,) for n in singles[:TEST_SINGLES]]
    taken = {phrase_text(p) for p in test}
    test += random_sequences(rng, TEST_PAIRS, 2, taken)
    test += random_sequences(rng, TEST_TRIPLES, 3, taken)
    train = [(n,) for n in singles[TEST_SINGLES:]] * TRAIN_SINGLE_REPEATS
    taken |= {phrase_text(p) for p in train}
    train += random_sequences(rng, TRAIN_PAIRS, 2, taken)
    train += random_sequences(rng, TRAIN_TRIPLES, 3, taken)
    assert not {phrase_text(p) for p in train} & {phrase_text(p) for p in test}
    return train, test


def renditions(rng, phrases, prefix):
    rows = []
    for i, numbers in enumerate(phrases):
        rows.append({
            "id": f"{prefix}{i:05d}",
            "text": phrase_text(numbers),
            "voice": rng.choice(VOICES),
            "speed": rng.randint(*SPEED),
            "pitch": rng.randint(*PITCH),
            "amplitude": rng.randint(*AMPLITUDE),
        })
    return rows


def synthesise(row, path):
    # espeak-ng writes 22050 Hz; sox -D resamples without dither so the output is reproducible.
    speak = subprocess.run(
        ["espeak-ng", "-v", row["voice"], "-s", str(row["speed"]), "-p", str(row["pitch"]),
         "-a", str(row["amplitude"]), "--stdout", row["text"]],
        check=True, capture_output=True)
    subprocess.run(
        ["sox", "-D", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
         path],
        input=speak.stdout, check=True, capture_output=True)
    with wave.open(path, "rb") as w:
        if w.getframerate() != 16000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise RuntimeError(f"{path}: unexpected format")
        return w.getnframes()


def write_split(out, name, rows, jobs):
    os.makedirs(os.path.join(out, name), exist_ok=True)
    paths = [os.path.join(out, name, r["id"] + ".wav") for r in rows]
    with ThreadPoolExecutor(jobs) as pool:
        counts = list(pool.map(synthesise, rows, paths))
    tsv = os.path.join(out, name + ".tsv")
    with open(tsv + ".tmp", "w", encoding="utf-8") as f:
        f.write("id\ttext\tvoice\tspeed\tpitch\tamplitude\tsamples\n")
        for r, n in zip(rows, counts):
            f.write(f"{r['id']}\t{r['text']}\t{r['voice']}\t{r['speed']}\t{r['pitch']}\t"
                    f"{r['amplitude']}\t{n}\n")
    os.replace(tsv + ".tmp", tsv)
    seconds = sum(counts) / 16000
    print(f"{name}: {len(rows)} utterances, {seconds / 3600:.2f} h", file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.environ.get("CORPUS_DIR") or data_path("corpus"))
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    rng = random.Random(SEED)
    train, test = plan(rng)
    train_rows = renditions(rng, train, "tr")
    test_rows = renditions(rng, test, "te")
    write_split(args.out, "test", test_rows, args.jobs)
    write_split(args.out, "train", train_rows, args.jobs)


if __name__ == "__main__":
    main()
