#!/usr/bin/python3
"""Reference best paths for the legacy squeeze decoder's tests.

The legacy squeeze search over the model and spellings of
tools/decoding/make_search_fixtures.py (sonaro/decoding/tests/data): per
frame an acoustic step (stay on the blank, repeat the symbol, step to a
child with the look-ahead weights) and a word-end step (every token passes
on; a token at a word's node also ends the word with a bonus of 0.5, the
n-gram score less the look-ahead weight, and the word penalty). No sentence
ends are scored. An exhaustive search without pruning gives the best text
ending at the root with its absolute score; a case is kept only when its
best text wins by a margin and recombination keeps it. Two extra cases have
a best text that the current generation's two-step search (no bonus, with
sentence ends) does not give, so a search that mixes the two fails.

Writes legacy_sqz_cases.txt in the format of search_cases.txt ("case
legacy_sqz ...", rows, "expect <best root score minus the best after the
last acoustic step> <absolute score> <text>").

Usage: make_legacy_sqz_fixtures.py <output dir>
"""
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "decoding"))
import make_search_fixtures as base  # noqa: E402

SEED = 20261216
WORD_END_BONUS = 0.5
NEG = base.NEG


def acoustic_step(tokens, row, p):
    out = {}
    blank = row[base.BLANK] + p["unk_pen"]
    for (node, ctx, sym, word, text), s in base.items(tokens):
        if sym >= 0:
            base.relax(out, (node, ctx, sym, -1, text), s + row[sym] + p["selfloop_pen"])
        base.relax(out, (node, ctx, -1, -1, text), s + blank)
        for csym, child in base.TREE[node][2].items():
            step = (base.WEIGHT[child] - base.WEIGHT[node]) * p["lm_scale"]
            base.relax(out, (child, ctx, csym, -1, text), s + row[csym] + step)
    return out


def word_end_step(tokens, p):
    out = {}
    for (node, ctx, sym, word, text), s in base.items(tokens):
        base.relax(out, (node, ctx, sym, -1, text), s)
        w = base.TREE[node][1]
        if w > 0:
            lp, nxt = base.lookup(ctx, w)
            if lp > NEG:
                score = s + WORD_END_BONUS + (lp - base.WEIGHT[node]) * p["lm_scale"] + p["word_pen"]
                base.relax(out, (0, nxt, -1, w, text + (w,)), score)
    return out


def search(rows, p, merge):
    """Texts ending at the root, best first, with absolute scores; and the
    best score after the last acoustic step."""
    tokens = {}
    base.relax(tokens, (0, (1, 0), -1, -1, ()), 0.0)
    after_acoustic = 0.0
    for row in rows:
        tokens = acoustic_step(tokens, row, p)
        if merge:
            tokens = base.recombine(tokens)
        after_acoustic = base.best_of(tokens)
        tokens = word_end_step(tokens, p)
        if merge:
            tokens = base.recombine(tokens)
    per_text = {}
    for (node, ctx, sym, word, text), s in base.items(tokens):
        if node == 0:
            per_text[text] = max(per_text.get(text, NEG), s)
    return sorted(per_text.items(), key=lambda kv: -kv[1]), after_acoustic


def current_best_text(rows, p):
    """The current generation's two-step search's best text."""
    tokens = {}
    base.relax(tokens, (0, (1, 0), -1, -1, ()), 0.0)
    for row in rows:
        tokens = base.sqz_step(tokens, row, p)
    best = max(((s, key[4]) for key, s in base.items(tokens) if key[0] == 0), default=(NEG, None))
    return best[1]


def main():
    out = sys.argv[1]
    rng = random.Random(SEED)
    nprng = np.random.default_rng(SEED)
    settings = [dict(lm_scale=1.0, word_pen=0.0, unk_pen=0.0, selfloop_pen=-0.5),
                dict(lm_scale=2.0, word_pen=-0.5, unk_pen=-0.2, selfloop_pen=-1.0),
                dict(lm_scale=0.5, word_pen=-0.8, unk_pen=0.0, selfloop_pen=-3.0)]

    def make_case(p, words):
        rows = base.make_rows(rng, nprng, words, 1)
        rows64 = rows.astype(np.float64)
        exact, after_acoustic = search(rows64, p, merge=False)
        merged, _ = search(rows64, p, merge=True)
        if not exact or not merged:
            return None
        if len(exact) > 1 and exact[0][1] - exact[1][1] < 0.05:
            return None
        if merged[0][0] != exact[0][0] or abs(merged[0][1] - exact[0][1]) > 1e-9:
            return None
        return (p, rows, exact[0], after_acoustic)

    cases = []
    attempts = 0
    while len(cases) < 12 and attempts < 4000:
        attempts += 1
        p = settings[len(cases) % len(settings)]
        words = [rng.choice(base.WORDS) for _ in range(rng.randint(1, 3))]
        c = make_case(p, words)
        if c:
            cases.append(c)
    needed = 2
    while needed and attempts < 40000:
        attempts += 1
        p = settings[attempts % len(settings)]
        words = [rng.choice(base.WORDS) for _ in range(rng.randint(1, 3))]
        c = make_case(p, words)
        if c and current_best_text(c[1].astype(np.float64), p) != c[2][0]:
            cases.append(c)
            needed -= 1
    assert len(cases) == 14, "too few cases"
    with open(out + "/legacy_sqz_cases.txt", "w") as f:
        f.write("# made by tools/sorvik0/make_legacy_sqz_fixtures.py (seed %d)\n" % SEED)
        for p, rows, (text, score), after_acoustic in cases:
            f.write("case legacy_sqz %d %d %r %r %r %r\n" % (rows.shape[0], rows.shape[1], p["lm_scale"],
                                                             p["word_pen"], p["unk_pen"], p["selfloop_pen"]))
            for r in rows:
                f.write(" ".join("%.9g" % float(x) for x in r) + "\n")
            f.write("expect %.6f %.6f %s\n" % (score - after_acoustic, score, " ".join(base.VOCAB[w] for w in text)))
    print("cases", len(cases), "attempts", attempts)


if __name__ == "__main__":
    main()
