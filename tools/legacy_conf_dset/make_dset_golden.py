#!/usr/bin/python3
"""Golden line of the legacy confidence data-set writer ("conf_dset").

Writes sorvik0/tests/data/conf_dset_trace.txt (a decoder trace of 6 records
over a 120-output network: its best path sits on symbol 110, past the 102
values a fixed-size evidence vector would hold) and conf_dset_golden.txt (the
line the writer appends for it, computed here from the line format alone).
Single-precision steps are done with numpy float32; fixed seed.
"""
import math
import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "sorvik0", "tests", "data")
WIDTH = 120
NAME = "rec/a.wav"
R, E = 7, 3  # the first hypothesis's symbol comparison: reference symbols, edits


def log_probs(rng, peaks):
    """Log-softmax of noise with the given (index, boost) peaks, float32."""
    x = rng.normal(0.0, 1.0, WIDTH)
    for index, boost in peaks:
        x[index] += boost
    x = x - x.max()
    lp = x - math.log(np.exp(x).sum())
    return lp.astype(np.float32)


def make_trace():
    rng = np.random.default_rng(53)
    # (peaks, tokens); a token is (word, symbol, back). The best path uses
    # token 1 of the last record, then the back indices.
    records = [
        ([(0, 9.0)], [(0, 0, -1), (0, 4, -1)]),
        ([(110, 8.0), (4, 7.0)], [(0, 110, 0), (0, 4, 1)]),
        ([(110, 9.5)], [(0, 4, 1), (0, 110, 0)]),
        ([(0, 6.0), (110, 5.0), (3, 4.0)], [(0, 0, 1), (0, 3, 0)]),
        ([(3, 10.0)], [(7, 3, 0), (0, 0, 1)]),
        ([(5, 9.0)], [(0, 6, 1), (0, 5, 0)]),
    ]
    trace = []
    for peaks, tokens in records:
        trace.append((log_probs(rng, peaks), tokens))
    return trace


def exp32(values):
    return np.array([np.float32(math.exp(float(v))) for v in values], dtype=np.float32)


def collect(trace, last, best):
    post = np.zeros(WIDTH, np.float32)
    amax = np.zeros(WIDTH, np.float32)
    lab = np.zeros(WIDTH, np.float32)
    frames = []
    started = False
    t = best
    for p in range(last, -1, -1):
        scores, tokens = trace[p]
        word, symbol, back = tokens[t]
        started = started or word >= 1
        if started:
            e = exp32(scores)
            for j in range(WIDTH):
                post[j] = np.float32(post[j] + e[j])
            amax[int(np.argmax(scores))] += np.float32(1)
            if symbol >= 0:
                lab[symbol] += np.float32(1)
            if symbol > 0:
                frames.append((symbol, scores))
        t = back
    return post, amax, lab, frames


def normalise(v):
    s = np.float32(0)
    for x in v:
        s = np.float32(s + x)
    out = np.array([np.float32(float(np.float32(x / s)) * 10.0) for x in v], dtype=np.float32)
    out[0] = 0
    return out


def order(v):
    return sorted(range(len(v)), key=lambda j: -float(v[j]))  # sorted() is stable


def block(v):
    return "".join("%d:%.5f " % (j, float(v[j])) for j in order(v) if float(v[j]) >= 0.0001)


def frame_text(symbol, scores):
    p = exp32(scores)
    out = "#%d " % symbol
    total = 0.0
    for j in order(p):
        out += "%d:%.5f " % (j, float(p[j]))
        total += float(p[j])
        if total > 0.98 or float(p[j]) < 0.0001:
            break
    return out


def main():
    trace = make_trace()
    last, best = len(trace) - 1, 1
    post, amax, lab, frames = collect(trace, last, best)
    n = len(frames[0][1])
    fields = [NAME, "%.5f" % (1.0 - E / R)]
    fields += [block(normalise(v[:n])) for v in (post, amax, lab)]
    fields.append("%d " % len(frames) + "".join(frame_text(s, sc) for s, sc in frames))
    with open(os.path.join(OUT, "conf_dset_trace.txt"), "w") as f:
        f.write("# made by tools/legacy_conf_dset/make_dset_golden.py\n")
        f.write("path %s\nlast %d\nbest %d\nsymbols %d %d\n" % (NAME, last, best, R, E))
        for p, (scores, tokens) in enumerate(trace):
            f.write("scores " + " ".join(repr(float(s)) for s in scores) + "\n")
            for word, symbol, back in tokens:
                f.write("token %d %d %d\n" % (word, symbol, back))
    with open(os.path.join(OUT, "conf_dset_golden.txt"), "w") as f:
        f.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
