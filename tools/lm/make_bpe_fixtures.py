#!/usr/bin/python3
"""Random BPE models and texts with the encodings a naive BPE gives them.

The naive reference re-scans the word after every merge and applies the
rule that comes first in the file (a repeated pair keeps its later line),
leftmost first. Characters the model lacks form one unknown piece per run.
Ids are a random permutation, so real subwords (the word marker included)
may get id 0.

    /usr/bin/python3 tools/lm/make_bpe_fixtures.py sonaro/lm/tests/data
"""
import json
import os
import random
import sys

MARKER = 0x2581
SPACE = " \t\n\v\f\r" + chr(MARKER)


def make_model(rng, n_rules, marker_at_zero):
    chars = [MARKER] + [ord(c) for c in "abcdefgh"] + [ord(c) for c in "абвгдеёжя"] + [ord("'")]
    n_special = 4
    ids = list(range(len(chars) + n_rules + n_special))
    rng.shuffle(ids)
    if marker_at_zero:
        ids.remove(0)
        ids.append(0)
    char_id = {cp: ids.pop() for cp in chars}
    recipe = {i: [cp] for cp, i in char_id.items()}
    rules = []
    subwords = list(recipe)
    while len(rules) < n_rules:
        if rules and rng.random() < 0.1:
            x, y = rules[rng.randrange(len(rules))][:2]  # the same pair again
        else:
            x, y = rng.choice(subwords), rng.choice(subwords)
            if recipe[y][0] == MARKER:
                continue  # the marker only ever starts a word
        z = ids.pop()
        rules.append((x, y, z))
        recipe[z] = recipe[x] + recipe[y]
        subwords.append(z)
    special = ids[:4]  # unknown, pad, begin, end
    return char_id, rules, special, recipe


def model_text(char_id, rules, special):
    lines = ["%d %d" % (len(char_id), len(rules))]
    lines += ["%d %d" % (cp, i) for cp, i in char_id.items()]
    lines += ["%d %d %d" % r for r in rules]
    lines.append("%d %d %d %d" % tuple(special))
    return "\n".join(lines) + "\n"


def naive_encode(text, char_id, rules, special, recipe):
    priority = {}
    for i, (x, y, z) in enumerate(rules):
        priority[(x, y)] = (i, z)
    ids, pieces = [], []
    for word in "".join(" " if c in SPACE else c for c in text).split():
        toks = [("id", char_id[MARKER])]
        for c in word:
            if ord(c) in char_id:
                toks.append(("id", char_id[ord(c)]))
            elif toks[-1][0] == "unk":
                toks[-1] = ("unk", toks[-1][1] + c)
            else:
                toks.append(("unk", c))
        while True:
            best = None
            for k in range(len(toks) - 1):
                a, b = toks[k], toks[k + 1]
                if a[0] == "id" and b[0] == "id" and (a[1], b[1]) in priority:
                    p = priority[(a[1], b[1])]
                    if best is None or p[0] < best[0]:
                        best = (p[0], k, p[1])
            if best is None:
                break
            _, k, z = best
            toks[k:k + 2] = [("id", z)]
        for kind, v in toks:
            ids.append(special[0] if kind == "unk" else v)
            pieces.append(v if kind == "unk" else "".join(chr(cp) for cp in recipe[v]))
    return ids, pieces


def naive_decode(ids, special, recipe):
    names = {special[0]: "<UNK>", special[1]: "<PAD>", special[2]: "<BOS>", special[3]: "<EOS>"}
    text = ""
    for n, i in enumerate(ids):
        if i in names:
            piece = names[i]
        else:
            piece = "".join(chr(cp) for cp in recipe[i]).replace(chr(MARKER), " ", 1) \
                if recipe[i][0] == MARKER else "".join(chr(cp) for cp in recipe[i])
        text += piece
        if n == 0 and text.startswith(" "):
            text = text[1:]
    return text


def random_text(rng):
    alphabet = "abcdefgh" * 4 + "абвгдеёжя" * 2 + "'" + "xyz9" + "\U0001F600"
    words = ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9))) for _ in range(rng.randint(0, 6))]
    seps = [" ", "  ", "\t", " \n "]
    return rng.choice(["", " ", "\t"]) + "".join(w + rng.choice(seps) for w in words)[:-1 or None] + \
        rng.choice(["", " ", "  "])


def main():
    out_dir = sys.argv[1]
    rng = random.Random(1215)
    for k, n_rules in enumerate((12, 40, 90)):
        char_id, rules, special, recipe = make_model(rng, n_rules, k == 1)
        name = "bpe_rand_%d" % k
        with open(os.path.join(out_dir, name + ".bpe"), "w") as f:
            f.write(model_text(char_id, rules, special))
        cases = []
        for _ in range(60):
            text = random_text(rng)
            ids, pieces = naive_encode(text, char_id, rules, special, recipe)
            ids16 = [((i + 0x8000) & 0xFFFF) - 0x8000 for i in ids]
            cases.append({"text": text, "ids": ids16, "pieces": pieces, "decoded": naive_decode(ids, special, recipe)})
        with open(os.path.join(out_dir, name + ".json"), "w") as f:
            json.dump({"vocab_size": len(char_id) + len(rules) + 4, "cases": cases}, f, indent=0)


if __name__ == "__main__":
    main()
