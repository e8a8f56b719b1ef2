#!/usr/bin/python3
"""Reference best paths for the decoders' search tests.

Writes tests/data/search_lm.arpa (a tiny trigram model), search_words.txt
(subword spellings) and search_cases.txt: hand-made score rows with the best
hypothesis text and absolute score of an exhaustive search of the same
transition model without pruning (Viterbi over full path states: node,
context, symbol and last word, each keeping its K best distinct texts, so a
case is kept only when its best text wins by a margin). The last cases are
two-step ones whose best text depends on the sentence ends that the
language-model step makes with each word end.

Usage: make_search_fixtures.py <output dir>
"""
import math
import random
import sys

import numpy as np

SEED = 20261215
V = 6          # symbols 0..5, 0 the blank
BLANK = 0
WORDS = ["AB", "AC", "B", "CDE", "DD"]                  # word text = its letters
SPELL = {"AB": [1, 2], "AC": [1, 3], "B": [2], "CDE": [3, 4, 5], "DD": [4, 4]}
NEG = -math.inf

UNI = {"<unk>": -3.1, "<s>": -99.0, "</s>": -1.2, "AB": -0.9, "AC": -1.4, "B": -1.1, "CDE": -1.7, "DD": -1.3}
BI = {("<s>", "AB"): -0.4, ("<s>", "CDE"): -0.8, ("AB", "B"): -0.5, ("B", "DD"): -0.6, ("AC", "</s>"): -0.3,
      ("DD", "</s>"): -0.2, ("AB", "AC"): -1.9, ("CDE", "AB"): -0.7}
TRI = {("<s>", "AB", "B"): -0.2, ("AB", "B", "DD"): -0.25, ("<s>", "CDE", "AB"): -0.35}

VOCAB = ["<unk>", "<s>", "</s>"] + WORDS
ID = {w: i for i, w in enumerate(VOCAB)}
EOS = ID["</s>"]


def write_arpa(path):
    with open(path, "w") as f:
        f.write("\\data\\\nngram 1=%d\nngram 2=%d\nngram 3=%d\n\n" % (len(UNI), len(BI), len(TRI)))
        f.write("\\1-grams:\n")
        for w in VOCAB:
            f.write("%.4f %s\n" % (UNI[w], w))
        f.write("\n\\2-grams:\n")
        for (a, b), p in BI.items():
            f.write("%.4f %s %s\n" % (p, a, b))
        f.write("\n\\3-grams:\n")
        for (a, b, c), p in TRI.items():
            f.write("%.4f %s %s %s\n" % (p, a, b, c))
        f.write("\n\\end\\\n")


def lookup(ctx, w):
    """log10 P(w | ctx) without back-off weights, with the next context."""
    last, prev = ctx
    key3 = (VOCAB[prev], VOCAB[last], VOCAB[w])
    if key3 in TRI:
        return TRI[key3], (w, last)
    key2 = (VOCAB[last], VOCAB[w])
    if key2 in BI:
        return BI[key2], (w, last)
    return UNI.get(VOCAB[w], NEG), (w, 0)


# The prefix tree of the spellings: node -> (symbol, word id or -1, children)
def build_tree():
    nodes = [[0, 0, {}]]  # the root ends word 0
    for w in WORDS:
        n = 0
        for s in SPELL[w]:
            if s not in nodes[n][2]:
                nodes.append([s, -1, {}])
                nodes[n][2][s] = len(nodes) - 1
            n = nodes[n][2][s]
        nodes[n][1] = ID[w]
    return nodes


TREE = build_tree()


def look_ahead():
    """Best unigram score at or below each node (the root: 0); decoders add the
    difference along each subword step and take it back at the word end."""
    weight = [NEG] * len(TREE)

    def visit(n):
        best = UNI[VOCAB[TREE[n][1]]] if TREE[n][1] > 0 else NEG
        for child in TREE[n][2].values():
            best = max(best, visit(child))
        weight[n] = best
        return best

    visit(0)
    weight[0] = 0.0
    return weight


WEIGHT = look_ahead()


K = 6


def relax(table, key, score):
    """key = (node, ctx, sym, word, text): keeps the K best distinct texts per state."""
    state, text = key[:4], key[4]
    lst = table.setdefault(state, {})
    if score > lst.get(text, NEG):
        lst[text] = score
        if len(lst) > K:
            del lst[min(lst, key=lst.get)]


def items(table):
    for state, lst in table.items():
        for text, s in lst.items():
            yield state + (text,), s


def lattice_step(tokens, row, p):
    """One frame of the word-lattice model. Keys: (node, ctx, sym, word, text)."""
    out = {}
    blank = row[BLANK] + p["unk_pen"]
    for (node, ctx, sym, word, text), s in items(tokens):
        relax(out, (node, ctx, -1, -1, text), s + blank)
        if sym >= 0:
            relax(out, (node, ctx, sym, -1, text), s + row[sym] + p["selfloop_pen"])
        for csym, child in TREE[node][2].items():
            relax(out, (child, ctx, csym, -1, text), s + row[csym] + (WEIGHT[child] - WEIGHT[node]) * p["lm_scale"])
        w = TREE[node][1]
        if w != -1:
            lp, nxt = lookup(ctx, w)
            if lp > NEG:
                relax(out, (0, nxt, -1, w, text + ((w,) if w > 0 else ())),
                      s + blank + (lp - WEIGHT[node]) * p["lm_scale"] + p["word_pen"])
        if word >= 0 and word != EOS:
            lp, _ = lookup(ctx, EOS)
            if lp > NEG:
                relax(out, (0, (1, 0), -1, EOS, text), s + blank + p["lm_scale"] * lp)
    return out


SQZ_ACOUSTIC_BEST = [0.0]


def sqz_step(tokens, row, p, sentence_ends=True):
    ac = {}
    blank = row[BLANK] + p["unk_pen"]
    for (node, ctx, sym, word, text), s in items(tokens):
        if sym >= 0:
            relax(ac, (node, ctx, sym, -1, text), s + row[sym] + p["selfloop_pen"])
        relax(ac, (node, ctx, -1, -1, text), s + blank)
        for csym, child in TREE[node][2].items():
            relax(ac, (child, ctx, csym, -1, text), s + row[csym] + (WEIGHT[child] - WEIGHT[node]) * p["lm_scale"])
    SQZ_ACOUSTIC_BEST[0] = best_of(ac)
    out = {}
    for (node, ctx, sym, word, text), s in items(ac):
        relax(out, (node, ctx, sym, -1, text), s)
        w = TREE[node][1]
        if w > 0:
            lp, nxt = lookup(ctx, w)
            if lp > NEG:
                end = s + (lp - WEIGHT[node]) * p["lm_scale"] + p["word_pen"]
                relax(out, (0, nxt, -1, w, text + (w,)), end)
                # The sentence may end with the word: the next one follows <s>.
                lp_end, _ = lookup(nxt, EOS)
                if sentence_ends and lp_end > NEG:
                    relax(out, (0, (1, 0), -1, EOS, text + (w,)), end + p["lm_scale"] * lp_end)
    return out


def sqz_step_without_sentence_ends(tokens, row, p):
    return sqz_step(tokens, row, p, sentence_ends=False)


def recombine(tokens):
    """What the decoders keep: the best per (node, context)."""
    best = {}
    for key, s in items(tokens):
        k = (key[0], key[1])
        if k not in best or s > best[k][1]:
            best[k] = (key, s)
    out = {}
    for key, s in best.values():
        relax(out, key, s)
    return out


def best_of(tokens):
    return max(s for _, s in items(tokens))


def search(rows, p, step, merge):
    """Texts ending at the root after the last row, best first, with absolute
    scores; and the best absolute score of any token one trace frame before
    the last (the decoders report root best minus it)."""
    tokens = {}
    relax(tokens, (0, (1, 0), -1, -1, ()), 0.0)
    before_last = 0.0
    for row in rows:
        before_last = best_of(tokens)
        tokens = step(tokens, row, p)
        if merge:
            tokens = recombine(tokens)
    if step is sqz_step:
        before_last = SQZ_ACOUSTIC_BEST[0]
    per_text = {}
    for (node, ctx, sym, word, text), s in items(tokens):
        if node == 0:
            per_text[text] = max(per_text.get(text, NEG), s)
    return sorted(per_text.items(), key=lambda kv: -kv[1]), before_last


def make_rows(rng, nprng, words, frames_per_sym):
    target = []
    for w in words:
        for s in SPELL[w]:
            target += [s] * frames_per_sym + [BLANK]
    target = [BLANK] + target + [BLANK]
    logits = nprng.normal(0.0, 1.0, size=(len(target), V)).astype(np.float64)
    for t, s in enumerate(target):
        logits[t, s] += 2.5
    logits -= np.log(np.exp(logits).sum(axis=1, keepdims=True))
    return logits.astype(np.float32)


def main():
    out = sys.argv[1]
    rng = random.Random(SEED)
    nprng = np.random.default_rng(SEED)
    write_arpa(out + "/search_lm.arpa")
    with open(out + "/search_words.txt", "w") as f:
        for w in WORDS:
            f.write(w + " " + " ".join(map(str, SPELL[w])) + "\n")
    cases = []
    settings = [dict(lm_scale=1.0, word_pen=0.0, unk_pen=0.0, selfloop_pen=-0.5),
                dict(lm_scale=2.0, word_pen=-0.5, unk_pen=-0.2, selfloop_pen=-1.0),
                dict(lm_scale=0.5, word_pen=0.3, unk_pen=0.0, selfloop_pen=-3.0)]
    kinds = ["lattice", "sqz"]

    def make_case(kind, p, words):
        rows = make_rows(rng, nprng, words, 1)
        rows64 = rows.astype(np.float64)
        step = lattice_step if kind == "lattice" else sqz_step
        exact, before_last = search(rows64, p, step, merge=False)
        merged, _ = search(rows64, p, step, merge=True)
        if not exact or not merged:
            return None
        if len(exact) > 1 and exact[0][1] - exact[1][1] < 0.05:
            return None  # too close to call in float32
        if merged[0][0] != exact[0][0] or abs(merged[0][1] - exact[0][1]) > 1e-9:
            return None  # recombination would change the answer: not a test of the search
        return (kind, p, rows, exact[0], before_last)

    attempts = 0
    while len(cases) < 24 and attempts < 2000:
        attempts += 1
        kind = kinds[len(cases) % 2]
        p = settings[(len(cases) // 2) % len(settings)]
        n = rng.randint(1, 2)
        words = [rng.choice(WORDS) for _ in range(n)]
        rng.randint(1, 1)  # keeps the random sequence of the cases above
        c = make_case(kind, p, words)
        if c:
            cases.append(c)
    # Two-step cases whose best text is another one without sentence ends, so
    # that a search which never scores them fails.
    needed = 2
    while needed and attempts < 40000:
        attempts += 1
        p = settings[attempts % len(settings)]
        words = [rng.choice(WORDS) for _ in range(2)]
        c = make_case("sqz", p, words)
        if not c:
            continue
        plain, _ = search(c[2].astype(np.float64), p, sqz_step_without_sentence_ends, merge=False)
        if plain and plain[0][0] != c[3][0]:
            cases.append(c)
            needed -= 1
    assert not needed, "no two-step case depends on a sentence end"
    with open(out + "/search_cases.txt", "w") as f:
        f.write("# made by tools/decoding/make_search_fixtures.py (seed %d)\n" % SEED)
        for kind, p, rows, (text, score), before_last in cases:
            f.write("case %s %d %d %r %r %r %r\n" % (kind, rows.shape[0], rows.shape[1], p["lm_scale"], p["word_pen"],
                                                     p["unk_pen"], p["selfloop_pen"]))
            for r in rows:
                f.write(" ".join("%.9g" % float(x) for x in r) + "\n")
            # reported score (root best minus the best one trace frame earlier), absolute score, text
            f.write("expect %.6f %.6f %s\n" % (score - before_last, score, " ".join(VOCAB[w] for w in text)))
    print("cases", len(cases), "attempts", attempts)


if __name__ == "__main__":
    main()
