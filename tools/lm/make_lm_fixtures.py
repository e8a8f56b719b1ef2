#!/usr/bin/python3
"""Reference fixtures for the n-gram models and their binary files.

Writes small random ARPA models (fixed seed) and, computed here from the
file format and the scoring rules alone, the expected binary files
(".lm.bin" float32 and binary16, ".arpa.bin") and the expected score of
every word and of the sentence end after every two-word context.

    /usr/bin/python3 tools/lm/make_lm_fixtures.py sonaro/lm/tests/data
"""
import os
import random
import struct
import sys

import numpy as np

HEADER = b"#Vantor binary language model v1\n"
A = 1103515245
M32 = 0xFFFFFFFF
NO_WORD = -1


def bucket_hash(k0, k1, k2):
    return (((k0 * A + k1) * A + k2) * A) & M32


def f32(x):
    return float(np.float32(x))


def f16(x):
    return float(np.float32(x).astype(np.float16))


def half_bits(x):
    return int(np.array([x], dtype=np.float32).astype(np.float16).view(np.uint16)[0])


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def make_model(rng, n_words, n_bi, n_tri, extras):
    words = ["<unk>", "<s>", "</s>"] + ["w%02d" % i for i in range(n_words)]
    ids = list(range(len(words)))
    probs = rng.sample(range(1, 50000), len(words) + n_bi + n_tri + 8)
    probs = ["-%d.%04d" % (p // 10000, p % 10000) for p in probs]
    uni = [(probs.pop(), [w]) for w in words]
    pairs = set()
    while len(pairs) < n_bi:
        pairs.add((rng.choice(ids), rng.choice(ids[1:])))
    bi = [(probs.pop(), [words[a], words[b]]) for a, b in sorted(pairs)]
    triples = set()
    while len(triples) < n_tri:
        triples.add((rng.choice(ids), rng.choice(ids), rng.choice(ids[1:])))
    tri = [(probs.pop(), [words[a], words[b], words[c]]) for a, b, c in sorted(triples)]
    if extras:
        # a bigram listed twice (the lower one wins) and a bigram after <unk>
        bi.append((probs.pop(), list(bi[0][1])))
        bi.append((probs.pop(), ["<unk>", words[5]]))
        tri.append((probs.pop(), list(tri[3][1])))
    return words, uni, bi, tri


def arpa_text(model, rng, sep, eol):
    words, uni, bi, tri = model
    out = ["some header text", "\\data\\", "ngram 1=%d" % len(uni), "ngram 2=%d" % len(bi),
           "ngram 3=%d" % len(tri), ""]
    for order, grams in ((1, uni), (2, bi), (3, tri)):
        out.append("\\%d-grams:" % order)
        for p, ws in grams:
            line = p + sep + " ".join(ws)
            if order < 3 and rng.random() < 0.5:
                line += sep + "-0.%03d" % rng.randrange(1000)
            out.append(line)
        out.append("")
    out.append("\\end\\")
    return eol.join(out) + eol


def records(model):
    """Records last word first, in file order, per order."""
    words, uni, bi, tri = model
    wid = {w: i for i, w in enumerate(words)}
    u = [(wid[ws[0]], f32(float(p))) for p, ws in uni]
    b = [((wid[ws[1]], wid[ws[0]]), f32(float(p))) for p, ws in bi]
    t = [((wid[ws[2]], wid[ws[1]], wid[ws[0]]), f32(float(p))) for p, ws in tri]
    return wid, u, b, t


def grouped(recs, hash_size, key3):
    keyed = [(bucket_hash(*key3(k)) % hash_size, p, i) for i, (k, p) in enumerate(recs)]
    keyed.sort(key=lambda x: (x[0], x[1], x[2]))
    return [recs[i] for _, _, i in keyed], [b for b, _, _ in keyed]


def lm_bin(model, half):
    words, _, _, _ = model
    _, u, b, t = records(model)
    fmt = 16 if half else 32
    out = bytearray(HEADER)
    out += b"float_format: %d\n" % fmt
    out += b"lm_arpa: %d\n" % len(words)
    for w in words:
        out += w.encode() + b"\n"
    for recs, n_ids in ((t, 3), (b, 2)):
        table, _ = grouped(recs, max(100, int(len(recs) * 1.33)), lambda k: (k[0], k[1], k[2] if len(k) > 2 else 0))
        out += b"\n%d\n" % len(table)
        for k, p in table:
            out += struct.pack("<%di" % n_ids, *k)
            out += struct.pack("<H", half_bits(p)) if half else struct.pack("<f", p)
    out += b"\n%d\n" % len(u)
    for i, p in u:
        out += struct.pack("<i", i) + (struct.pack("<H", half_bits(p)) if half else struct.pack("<f", p))
    out += b"\nend\n"
    return bytes(out)


def fixed_records(model):
    _, u, b, t = records(model)
    recs = [((i, 0, 0), p) for i, p in u] + [((k[0], k[1], 0), p) for k, p in b] + [(k, p) for k, p in t]
    return recs


def arpa_bin(model):
    words = model[0]
    recs = fixed_records(model)
    hash_size = max(1, int(len(recs) * 1.3))
    table, buckets = grouped(recs, hash_size, lambda k: k)
    index = [-1] * (hash_size + 1)
    for pos, bk in enumerate(buckets):
        if pos == 0 or buckets[pos - 1] != bk:
            index[bk] = pos
        index[bk + 1] = pos + 1
    index[hash_size] = len(table)
    out = bytearray(HEADER)
    out += b"lm_arpa: %d 16 %d %d\n" % (len(words), len(table), len(index))
    for w in words:
        out += w.encode() + b"\n"
    out += struct.pack("<%di" % len(index), *index)
    for k, p in table:
        out += struct.pack("<3if", k[0], k[1], k[2], p)
    out += b"\nend\n"
    return bytes(out)


def score_table(model):
    """Per context (c0, c1) and word w (-1: sentence end): the multi_arpa_t
    result (order, float32 and binary16 log-probabilities, next context) and
    the fixed_arpa_t result (order, log-probability)."""
    words = model[0]
    wid, u, b, t = records(model)
    uni = {i: p for i, p in u}
    bi, tri, fixed = {}, {}, {}
    for k, p in b:
        bi[k] = min(bi.get(k, p), p)
    for k, p in t:
        tri[k] = min(tri.get(k, p), p)
    for k, p in fixed_records(model):
        fixed[k] = min(fixed.get(k, p), p)
    final = wid["</s>"]
    lines = []
    n = len(words)
    # Every pair of words, then one word and no word before it, then no word
    # at all (NO_WORD: a context position without a word; "<unk>" is id 0).
    contexts = [(c0, c1) for c0 in range(n) for c1 in range(n)]
    contexts += [(c0, NO_WORD) for c0 in range(n)] + [(NO_WORD, NO_WORD)]
    for c0, c1 in contexts:
        # The fixed records zero-fill what an n-gram does not use.
        f0, f1 = max(c0, 0), max(c1, 0)
        for w in list(range(n)) + [-1]:
            x = final if w < 0 else w
            if (x, c0, c1) in tri:
                order, p = 3, tri[(x, c0, c1)]
            elif (x, c0) in bi:
                order, p = 2, bi[(x, c0)]
            else:
                order, p = 1, uni[x]
            nxt = (x, c0) if order > 1 else (x, NO_WORD)
            for forder, key in ((3, (x, f0, f1)), (2, (x, f0, 0)), (1, (x, 0, 0))):
                if key in fixed:
                    fp = fixed[key]
                    break
            else:
                forder, fp = 1, (float("-inf") if w < 0 else 0.0)
            lines.append("%d %d %d %d %08x %08x %d %d %d %08x" % (
                c0, c1, w, order, bits(p), bits(f16(p)), nxt[0], nxt[1], forder, bits(f32(fp))))
    return "\n".join(lines) + "\n"


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261215)
    specs = [("lm_small", 9, 30, 40, True, " ", "\n"),
             ("lm_tabs", 12, 60, 90, True, "\t", "\n"),
             ("lm_crlf", 6, 15, 12, False, " ", "\r\n")]
    for name, n_words, n_bi, n_tri, extras, sep, eol in specs:
        model = make_model(rng, n_words, n_bi, n_tri, extras)
        with open(os.path.join(out_dir, name + ".arpa"), "w", newline="") as f:
            f.write(arpa_text(model, rng, sep, eol))
        with open(os.path.join(out_dir, name + ".f32.lm.bin"), "wb") as f:
            f.write(lm_bin(model, False))
        with open(os.path.join(out_dir, name + ".f16.lm.bin"), "wb") as f:
            f.write(lm_bin(model, True))
        with open(os.path.join(out_dir, name + ".arpa.bin"), "wb") as f:
            f.write(arpa_bin(model))
        with open(os.path.join(out_dir, name + ".scores"), "w") as f:
            f.write(score_table(model))


if __name__ == "__main__":
    main()
