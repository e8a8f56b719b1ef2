#!/usr/bin/python3
"""Forced-alignment cases for sonaro/postproc/tests/aligner_search_test.cc.

Each case is a chain of subword ids, a block-mode flag and T <= 8 rows of
log-probabilities; the expected path is found by enumerating every walk
through the symbol graph, independently of the beam search under test.
Writes sonaro/postproc/tests/data/align_cases.txt. Deterministic (seed 23).
"""
import itertools
import os
import numpy as np

BLANK = (0, (0, 1))


def graph(ids, blk):
    g = [BLANK]
    for x in ids:
        if not blk:
            g += [(x, (1, 2)), BLANK]
        elif x % 2:
            g += [(x, (0, 1, 2)), BLANK]
        else:
            g.append((x, (0, 1)))
    return g


def brute_force(g, rows):
    """Best walk from position 0 to the last position, or None."""
    T = len(rows)
    best = None
    second = None
    def walk(pos, i, score, path):
        nonlocal best, second
        if i == T:
            if pos != len(g) - 1:
                return
            if best is None or score > best[0]:
                second = best[0] if best else None
                best = (score, list(path))
            elif second is None or score > second:
                second = score
            return
        for k in g[pos][1]:
            t = pos + k
            if t < len(g):
                path.append(g[t][0])
                walk(t, i + 1, score + rows[i][g[t][0]], path)
                path.pop()
    walk(0, 1, rows[0][0], [0])
    return best, second


def main():
    rng = np.random.RandomState(23)
    out = []
    cases = [
        # (ids, blk, T, columns)
        ([1], False, 1, 3), ([1], False, 2, 3), ([1], False, 3, 3), ([3, 5], False, 5, 6),
        ([2, 1], False, 4, 4), ([2, 1], False, 8, 4), ([1, 3, 5], False, 7, 6), ([1, 3, 5], False, 5, 6),
        ([4, 2, 1], False, 8, 5), ([1], True, 2, 3), ([2, 1], True, 3, 4), ([2, 1], True, 8, 4),
        ([2, 4, 3], True, 6, 5), ([1, 2, 3], True, 8, 4), ([6, 5, 2, 1], True, 7, 7), ([2], True, 4, 3),
        ([1, 1], False, 6, 2), ([3, 3], True, 8, 4),
    ]
    for n, (ids, blk, T, C) in enumerate(cases):
        while True:
            rows = np.round(np.log(rng.dirichlet(np.ones(C), size=T)), 3)
            best, second = brute_force(graph(ids, blk), rows.tolist())
            # Keep the optimum clear of float rounding.
            if best is None or second is None or best[0] - second > 1e-2:
                break
        out.append("case %d blk %d T %d C %d" % (n, int(blk), T, C))
        out.append("ids " + " ".join(str(x) for x in ids))
        for r in rows:
            out.append(" ".join("%.3f" % v for v in r))
        out.append("expect " + ("none" if best is None else " ".join(str(s) for s in best[1])))
    path = os.path.join(os.path.dirname(__file__), "..", "..", "sonaro", "postproc", "tests", "data",
                        "align_cases.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
