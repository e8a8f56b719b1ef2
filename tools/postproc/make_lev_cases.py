#!/usr/bin/python3
"""Word edit statistics for sonaro/postproc/tests/lev_stats_test.cc.

An independent edit distance over word tokens: texts are upper-cased (both
yo letters read as the capital ye), split at blanks, tabs, line feeds, commas
and full stops, and aligned by a memoised recursion. The walk back from the
end takes a deletion when it keeps the distance optimal, else an insertion,
else the diagonal (a substitution when the tokens differ). Fixed cases plus
random ones (seed 22). Writes sonaro/postproc/tests/data/lev_cases.txt, one
case a line: reference, TAB, hypothesis, TAB, "N M distance S I D".
"""
import functools
import os
import random
import re
import sys

sys.setrecursionlimit(10000)


def tokens(text):
    return [t for t in re.split(r"[ \t,.\n]+", text.upper().replace("Ё", "Е")) if t]


def stats(ref, hyp):
    r, h = tokens(ref), tokens(hyp)

    @functools.lru_cache(maxsize=None)
    def dist(i, j):  # distance of r[:i] and h[:j]
        if i == 0 or j == 0:
            return i + j
        return min(dist(i - 1, j) + 1, dist(i, j - 1) + 1, dist(i - 1, j - 1) + (r[i - 1] != h[j - 1]))

    i, j = len(r), len(h)
    s = ins = dele = 0
    while i > 0 and j > 0:
        here = dist(i, j)
        if here == dist(i - 1, j) + 1:
            dele += 1
            i -= 1
        elif here == dist(i, j - 1) + 1:
            ins += 1
            j -= 1
        else:
            s += r[i - 1] != h[j - 1]
            i -= 1
            j -= 1
    dele += i
    ins += j
    d = dist(len(r), len(h))
    assert s + ins + dele == d
    assert len(h) == len(r) - dele + ins
    return (len(r), len(h), d, s, ins, dele)


FIXED = [
    ("Привет, мир.", "привет мир"),
    ("one", "one two"),
    ("one two three", "one three"),
    ("a b c", "x y z"),
    ("", "some words here"),
    ("some words here", ""),
    ("", ""),
    ("ЁЖИК ёлка", "ежик ЕЛКА"),
    ("the cat sat on the mat", "the cat sat on mat the"),
    ("a a a", "a"),
    ("a", "a a a"),
    ("a\tb\nc", "a,b.c"),
    ("abc", "ABC"),
    ("Мама мыла раму", "мама мыло раму рано"),
    ("x y", "y x"),
]

VOCAB = ["a", "b", "c", "dd", "мир", "ёж", "еж", "Кот", "кот"]


def random_text(rng):
    return " ".join(rng.choice(VOCAB) for _ in range(rng.randint(0, 9)))


def main():
    rng = random.Random(22)
    cases = list(FIXED) + [(random_text(rng), random_text(rng)) for _ in range(60)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                       "sonaro", "postproc", "tests", "data", "lev_cases.txt")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for ref, hyp in cases:
            enc = lambda t: t.replace("\t", "\\t").replace("\n", "\\n")
            f.write("%s\t%s\t%s\n" % (enc(ref), enc(hyp), " ".join(map(str, stats(ref, hyp)))))


if __name__ == "__main__":
    main()
