#!/usr/bin/python3
"""A tiny Cyrillic-to-Latin transliteration network for the legacy
pronunciation dictionary, its dictionary files and the spellings PyTorch
gives for a few words.

    /usr/bin/python3 tools/dict/make_legacy_translit_fixture.py sorvik0/dict/tests/data

Writes:
- l2l.dic.gr: the grapheme labels, upper-case Cyrillic letters (ids from 1;
  "<BLK>" is 0).
- l2l.gr2sym: Latin letters to symbols a A ... z Z: symbol ids SIL 0, UNK 1,
  A 2 ... Z 27; each symbol's grapheme is its lower-case letter.
- l2l.dic: a word list over those symbols.
- l2l.numpy: nn.Embedding(labels, 31) holding a one-hot row per label (the
  output index its letter is spelled with), then nn.Linear(31, 31) close to
  twice the identity with seeded noise. The network is three outputs wider
  than the 28 symbols: Щ votes for output 30, which is no symbol; Ъ votes
  for the blank 0.
- l2l_expected.tsv: "word<TAB>max_len<TAB>spelling", the spelling "!" when a
  vote is no symbol and "?" when a letter has no label. Each word is fed as
  the legacy extension feeds it: upper-cased, its letters' label ids (the
  marks - _ ' . , ! ? skipped), max_len ids per forward call, every output
  row's argmax (first on ties), blanks left out, symbols spelled by their
  letters.
Deterministic (seed 50).
"""
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "nn"))
import numpy_net  # noqa: E402

LABELS = list("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")
TO_LATIN = dict(zip("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЫЬЭЮЯ", "abvgdezzijklmnoprstufhccsyjeua"))
LATIN = [chr(c) for c in range(ord("a"), ord("z") + 1)]
SYMBOLS = 2 + len(LATIN)
WIDTH = SYMBOLS + 3
WIDE = WIDTH - 1  # Щ
SKIPPED = set("-_'.,!?")
WORDS = [("москва", 15), ("москва", 2), ("Жук", 1), ("привет", 4), ("по-русски", 15), ("объект", 3),
         ("щи", 15), ("ёж", 15), ("ЮГ", 15)]


def main(out_dir):
    torch.manual_seed(50)
    target = {0: 0}  # <BLK>
    for i, letter in enumerate(LABELS, start=1):
        if letter == "Щ":
            target[i] = WIDE
        elif letter == "Ъ":
            target[i] = 0
        else:
            target[i] = 2 + LATIN.index(TO_LATIN[letter])
    embedding = torch.nn.Embedding(len(LABELS) + 1, WIDTH)
    linear = torch.nn.Linear(WIDTH, WIDTH)
    with torch.no_grad():
        embedding.weight.zero_()
        for i, t in target.items():
            embedding.weight[i, t] = 1.0
        linear.weight.copy_(2.0 * torch.eye(WIDTH) + 0.2 * torch.rand(WIDTH, WIDTH))
        linear.bias.copy_(0.2 * torch.rand(WIDTH))
    net = torch.nn.Sequential(embedding, linear).eval()

    label_id = {c: i for i, c in enumerate(LABELS, start=1)}
    rows = []
    for word, max_len in WORDS:
        upper = word.upper()
        letters = [c for c in upper if c not in SKIPPED]
        if any(c not in label_id for c in letters):
            rows.append(f"{word}\t{max_len}\t?")
            continue
        ids = [label_id[c] for c in letters]
        votes = []
        for first in range(0, len(ids), max_len):
            with torch.no_grad():
                scores = net(torch.tensor(ids[first:first + max_len]))
            votes += [int(torch.argmax(row)) for row in scores]
        if any(v >= SYMBOLS for v in votes):
            rows.append(f"{word}\t{max_len}\t!")
            continue
        spelling = "".join(LATIN[v - 2] for v in votes if v != 0)
        expected = "".join(TO_LATIN.get(c, "") for c in letters)
        assert spelling == expected, (word, spelling, expected)  # the noise never moves an argmax
        rows.append(f"{word}\t{max_len}\t{spelling}")

    def write_text(name, text):
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)

    write_text("l2l.dic.gr", "".join(c + "\n" for c in LABELS))
    write_text("l2l.gr2sym", "".join(f"{c} {c.upper()}\n" for c in LATIN))
    write_text("l2l.dic", "кот K O T\nмир M I R\n")
    numpy_net.write_description(os.path.join(out_dir, "l2l.numpy"),
                                [numpy_net.embedding_record(embedding), numpy_net.linear_record(linear)])
    write_text("l2l_expected.tsv", "\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "sorvik0", "dict", "tests", "data"))
