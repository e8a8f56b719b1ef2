#!/usr/bin/python3
"""Russian number phrases spoken by one espeak-ng voice at one speed, 22050 Hz mono 16-bit.

Usage: corpus.py [--out DIR] [--jobs N] [--limit N]
       (DIR defaults to $TTS_CORPUS_DIR or ~/.cache/sonaro/data/tts_corpus)

The phrases are those of the recognition model's corpus (tools/asr_model/corpus.py, same seed
and plan); its 400 test phrases are written to DIR/test and never trained on, every other
distinct phrase once to DIR/train, followed by the short texts of word_coverage.py that give
every number word a few hundred texts. DIR/{train,test}.tsv hold id, text, samples.
--limit keeps the first N training phrases (trial runs). A rerun writes the same files.
"""
import argparse
import importlib.util
import os
import random
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor

_ASR_MODEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model")
# Appended, and its corpus loaded under its own name: the recognition tools hold a corpus.py
# and a features.py of their own that must not shadow these when this file is imported.
sys.path.append(_ASR_MODEL)
_spec = importlib.util.spec_from_file_location("asr_corpus", os.path.join(_ASR_MODEL, "corpus.py"))
asr_corpus = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(asr_corpus)
from numbers_ru import phrase_text  # noqa: E402
from data_root import data_path  # noqa: E402

VOICE = "ru"
SPEED = 150          # words per minute
SAMPLE_RATE = 22050  # espeak-ng's own rate; the acoustic model's "sr"


def recognition_phrases():
    """(train, test) of the recognition corpus's plan: distinct texts, no test text a training text."""
    train, test = asr_corpus.plan(random.Random(asr_corpus.SEED))
    test_texts = [phrase_text(p) for p in test]
    seen, train_texts = set(test_texts), []
    for p in train:
        # One voice speaks a repeated text identically, so repeats add nothing.
        t = phrase_text(p)
        if t not in seen:
            seen.add(t)
            train_texts.append(t)
    return train_texts, test_texts


def phrases():
    """(train, test): the recognition plan's, then the texts giving every word its share."""
    import word_coverage  # it reads the held-out sets, which are cut from this plan
    train, test = recognition_phrases()
    return train + word_coverage.extra_texts(train, test), test


def synthesise(text, path):
    speak = subprocess.run(["espeak-ng", "-v", VOICE, "-s", str(SPEED), "--stdout", text],
                           check=True, capture_output=True)
    # espeak-ng's stream header carries no length; sox rewrites it (no dither, so reproducible).
    subprocess.run(["sox", "-D", "-t", "wav", "-", "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16",
                    "-e", "signed-integer", path], input=speak.stdout, check=True, capture_output=True)
    with wave.open(path, "rb") as w:
        if w.getframerate() != SAMPLE_RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise RuntimeError(f"{path}: unexpected format")
        return w.getnframes()


def write_split(out, name, texts, jobs):
    os.makedirs(os.path.join(out, name), exist_ok=True)
    ids = [f"{name[:2]}{i:05d}" for i in range(len(texts))]
    paths = [os.path.join(out, name, i + ".wav") for i in ids]
    with ThreadPoolExecutor(jobs) as pool:
        counts = list(pool.map(synthesise, texts, paths))
    tsv = os.path.join(out, name + ".tsv")
    with open(tsv + ".tmp", "w", encoding="utf-8") as f:
        f.write("id\ttext\tsamples\n")
        for i, t, n in zip(ids, texts, counts):
            f.write(f"{i}\t{t}\t{n}\n")
    os.replace(tsv + ".tmp", tsv)
    print(f"{name}: {len(texts)} utterances, {sum(counts) / SAMPLE_RATE / 3600:.2f} h", file=sys.stderr)


def read_split(out, name):
    """[(id, text, wav path)] of a written split."""
    with open(os.path.join(out, name + ".tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    return [(r[0], r[1], os.path.join(out, name, r[0] + ".wav")) for r in rows]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.environ.get("TTS_CORPUS_DIR") or data_path("tts_corpus"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    train, test = phrases()
    if args.limit:
        train = train[:args.limit]
    write_split(args.out, "test", test, args.jobs)
    write_split(args.out, "train", train, args.jobs)


if __name__ == "__main__":
    main()
