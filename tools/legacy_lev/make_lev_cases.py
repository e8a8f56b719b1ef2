#!/usr/bin/python3
"""Word comparison cases of the legacy quality check ("lev").

Writes sorvik0/tests/data/legacy_lev_cases.tsv: reference, hypothesis, then
the word triple with "bin" off (N, deletions + substitutions, distance) and
on (N, insertions + substitutions, deletions). Both texts are cleaned by the
legacy rules and compared by a word-level edit distance written here from
its definition; a random part (fixed seed) adds longer texts over a small
vocabulary.
"""
import os
import random

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "sorvik0", "tests", "data", "legacy_lev_cases.tsv")

FIXED = [
    ("кот шёл домой", "Кот шел домой."),
    ("the cat, sat.", "the cat sat"),
    ("one", "one two"),
    ("one two three", "two three"),
    ("one two three", "one four three five"),
    ("", "some words here"),
    ("some words", ""),
    ("a-b c", "a b c"),
    ("#noise hello <laugh> world", "hello world"),
    ("x:y z", "x z"),
    ("  leading blanks", "leading blanks"),
    ("we?go!now", "we go now"),
]


def clean(text):
    out = []
    keep = True

    def emit(c):
        if keep and not (c == " " and not out):
            out.append(c)

    for c in text:
        if c == " ":
            keep = True
            emit(" ")
        elif c in "#:":
            keep = False
        elif c in "\t\n.,?!":
            emit(" ")
        elif c == "<":
            keep = False
        elif c == ">":
            keep = True
        else:
            emit(c)
    return "".join(out)


def tokens(text):
    t = text.upper().replace("Ё", "Е")
    for c in "\t,.\n":
        t = t.replace(c, " ")
    return [w for w in t.split(" ") if w]


def compare(ref, hyp):
    r, h = tokens(ref), tokens(hyp)
    n, m = len(r), len(h)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (r[i - 1] != h[j - 1]))
    sub = ins = dele = 0
    i, j = n, m
    while i > 0 and j > 0:
        if d[i][j] > d[i - 1][j]:
            dele += 1
            i -= 1
        elif d[i][j] > d[i][j - 1]:
            ins += 1
            j -= 1
        else:
            sub += d[i][j] > d[i - 1][j - 1]
            i -= 1
            j -= 1
    dele += i
    ins += j
    return n, d[n][m], sub, ins, dele


def main():
    rng = random.Random(53)
    vocab = ["да", "нет", "ёж", "alpha", "beta", "gamma", "x"]
    cases = list(FIXED)
    for _ in range(12):
        ref = " ".join(rng.choice(vocab) for _ in range(rng.randint(0, 9)))
        hyp = " ".join(rng.choice(vocab) for _ in range(rng.randint(0, 9)))
        cases.append((ref, hyp))
    with open(OUT, "w") as f:
        f.write("# made by tools/legacy_lev/make_lev_cases.py\n")
        for ref, hyp in cases:
            n, dist, sub, ins, dele = compare(clean(ref), clean(hyp))
            f.write("\t".join([ref, hyp, str(n), str(dele + sub), str(dist), str(n), str(ins + sub), str(dele)]) + "\n")


if __name__ == "__main__":
    main()
