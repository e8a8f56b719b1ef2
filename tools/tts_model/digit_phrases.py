#!/usr/bin/python3
"""Writes the held-out phrases of a voice again in digits, for the speech loop test.

Usage: digit_phrases.py --out MODEL_DIR

Reads MODEL_DIR/test/phrases.tsv (id, text, samples) and writes MODEL_DIR/test/phrases_digits.tsv
(id, text): each phrase's number words as digits ("триста шестьдесят три шестьсот семь" is
"363 607"), every second one ending in a full stop. Each line's digits are checked to read
back as the phrase's words. Deterministic.
"""
import argparse
import os
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from numbers_ru import number_words, words_to_digits  # noqa: E402


def digit_rows(rows):
    """[(id, digits)] for [(id, words)]."""
    out = []
    for k, (pid, words) in enumerate(rows):
        digits = words_to_digits(words)
        if " ".join(number_words(int(n)) for n in digits.split()) != words:
            raise RuntimeError(f"{pid}: {words!r} does not read back from {digits!r}")
        out.append((pid, digits + ("." if k % 2 else "")))
    return out


def write_digit_phrases(model_dir):
    test = os.path.join(model_dir, "test")
    with open(os.path.join(test, "phrases.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t")[:2] for line in f.readlines()[1:] if line.strip()]
    with open(os.path.join(test, "phrases_digits.tsv"), "w", encoding="utf-8") as f:
        f.write("id\ttext\n")
        for pid, text in digit_rows(rows):
            f.write(f"{pid}\t{text}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="the model directory")
    write_digit_phrases(ap.parse_args().out)


if __name__ == "__main__":
    main()
