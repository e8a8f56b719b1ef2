#!/usr/bin/python3
"""Reference values of the legacy generation's decimal parser.

Writes sorvik0/tests/data/legacy_float_cases.tsv: a text, TAB, the float32
bits (hex) the legacy digit-by-digit parser gives, TAB, the bits of the
correctly rounded float32 (numpy), or "throw" for a text it refuses. The
parser is emulated here step by step in numpy float32 / float64, from its
description, independently of the C++ code: sign only as the first byte,
each digit step (part * 10 + code) - 48 in float32, the fraction scale
multiplied by 0.1 in float64 and rounded to float32. Deterministic (seed 51).
"""
import os
import random

import numpy as np

F = np.float32


def digit_step(part, ch):
    """One more digit: (part * 10 + code) - 48, each operation in float32."""
    return F(F(F(part * F(10)) + F(ord(ch))) - F(48))


def is_digit(ch):
    return ch.isascii() and ch.isdigit()


def legacy_parse(t):
    n = len(t)
    i = 0
    while i < n and t[i] in " \t":
        i += 1
    neg = False
    if i < n:
        if t[0] == "-":
            neg = True
            i += 1
        if i < n and t[i] == "+":
            i += 1
    ip = F(0)
    while i < n and is_digit(t[i]):
        ip = digit_step(ip, t[i])
        i += 1
    fp = F(0)
    if i < n and t[i] == ".":
        i += 1
        scale = F(1)
        while i < n and is_digit(t[i]):
            fp = digit_step(fp, t[i])
            scale = F(np.float64(scale) * np.float64(0.1))
            i += 1
        fp = F(fp * scale)
    while i < n and t[i] in " \t":
        i += 1
    if i != n:
        return None
    r = F(fp + ip)
    return F(-r) if neg else r


def bits(v):
    return "%08x" % np.array([v], dtype=np.float32).view(np.uint32)[0]


def main():
    rng = random.Random(51)
    texts = ["-99", "-2.5", "-.5", "7.", "0", "-0", "", "   ", "\t-1.25 ", "+3", "-+4.5", ".", "-",
             "-1.0e-05", "-inf", "inf", "nan", "-nan", " -2", "1,5", "--1", "12a", "0x10", "1 2",
             "-4.2", "-0.30103", "-1.2345678", "-123456789.123456789", "16777217", "-33554435",
             "0.1000000000000000055511151231257827", "-7.000000001", "99999999999"]
    for _ in range(60):
        whole = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 3)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 12)))
        texts.append(("-" if rng.random() < 0.8 else "") + whole + "." + frac)
    for _ in range(10):
        texts.append("".join(rng.choice("0123456789") for _ in range(rng.randint(8, 12))))
    out = os.path.join(os.path.dirname(__file__), "..", "..", "sorvik0", "tests", "data", "legacy_float_cases.tsv")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# text (a TAB in it written \\t)\tlegacy bits\tcorrectly rounded bits\n")
        for t in texts:
            v = legacy_parse(t)
            shown = t.replace("\t", "\\t")
            if v is None:
                f.write("%s\tthrow\t-\n" % shown)
                continue
            try:
                exact = bits(F(float(t))) if t.strip() not in ("", ".", "-", "+") else "-"
            except ValueError:
                exact = "-"
            f.write("%s\t%s\t%s\n" % (shown, bits(v), exact))


if __name__ == "__main__":
    main()
