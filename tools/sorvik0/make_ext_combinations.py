#!/usr/bin/python3
"""Writes sorvik0/lm/tests/data/ext_combinations.tsv: the variants of compound
words as the legacy extension dictionary combines its parts' variants, by
itertools.product (part 0 varying fastest, each part followed by a blank).

One case per line: the parts' variants ("|" between variants, ";" between
parts), a TAB, then the expected combinations joined by "|". Fixed seed.
"""
import itertools
import pathlib
import random

OUT = pathlib.Path(__file__).resolve().parents[2] / "sorvik0/lm/tests/data/ext_combinations.tsv"


def combos(parts):
    # product() varies its last factor fastest; reversing makes part 0 fastest.
    return ["".join(v + " " for v in reversed(pick)) for pick in itertools.product(*reversed(parts))]


def main():
    rng = random.Random(51)
    cases = [[["a"], ["b"]], [["a0", "a1"], ["b0", "b1"], ["c0", "c1"]], [["x"], [], ["y"]]]
    for _ in range(40):
        parts = []
        for p in range(rng.randint(2, 4)):
            parts.append([f"p{p}v{v}" for v in range(rng.randint(1, 3))])
        cases.append(parts)
    lines = []
    for parts in cases:
        spec = ";".join("|".join(v) for v in parts)
        lines.append(spec + "\t" + "|".join(combos(parts)))
    OUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
