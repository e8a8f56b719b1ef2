#!/usr/bin/python3
"""A tiny Latin-to-Cyrillic transliteration network, its two character-only
BPE models and the transliterations PyTorch gives for a few words.

    /usr/bin/python3 tools/lm/make_translit_fixture.py sonaro/lm/tests/data

Writes:
- translit_en.bpe: pad 0, word marker 1, A..Z 2..27, unknown 28, begin 29, end 30.
- translit_ru.bpe: pad 0, word marker 1, А..Я 2..33, Ё 34, unknown 35, begin 36, end 37.
- translit.numpy: nn.Embedding(31, 38) holding a one-hot row per source id
  (the id of its Cyrillic letter), then nn.Linear(38, 38) close to twice the
  identity with seeded noise. Q maps to the pad id, so it ends a
  transliteration; the marker maps to the marker.
- translit_expected.tsv: "word<TAB>max_len<TAB>transliteration" (empty when
  the pad id comes first). Each word is fed as the extension feeds it: the
  marker and the upper-case letters' ids, max_len ids per forward call; every
  output row's argmax (first on ties) until the pad id; decoded as markers ->
  blanks, one leading blank dropped, pad and unknown ids left out.
Deterministic (seed 24).
"""
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "nn"))
import numpy_net  # noqa: E402

MARKER = 0x2581
LATIN = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
CYRILLIC = [chr(c) for c in range(0x410, 0x430)] + ["Ё"]
TO_CYRILLIC = dict(zip("ABCDEFGHIJKLMNOPRSTUVWXYZ", "АБЦДЕФГХИЙКЛМНОПРСТУВВКЫЗ"))
WORDS = [("hello", 15), ("hello", 2), ("transliteration", 3), ("aqua", 15), ("quiz", 15), ("Moscow", 1)]


def bpe_model(letters):
    lines = [f"{len(letters) + 1} 0", f"{MARKER} 1"] + [f"{ord(c)} {i + 2}" for i, c in enumerate(letters)]
    n = len(letters) + 2
    lines.append(f"{n} 0 {n + 1} {n + 2}")  # unknown pad begin end
    return "\n".join(lines) + "\n", n + 3


def main(out_dir):
    torch.manual_seed(24)
    en_text, en_size = bpe_model(LATIN)
    ru_text, ru_size = bpe_model(CYRILLIC)
    ru_id = {c: i + 2 for i, c in enumerate(CYRILLIC)}
    pad, marker = 0, 1

    target = [pad] * en_size
    target[marker] = marker
    for i, c in enumerate(LATIN):
        target[i + 2] = ru_id[TO_CYRILLIC[c]] if c in TO_CYRILLIC else pad

    embedding = torch.nn.Embedding(en_size, ru_size)
    linear = torch.nn.Linear(ru_size, ru_size)
    with torch.no_grad():
        embedding.weight.zero_()
        for i, t in enumerate(target):
            embedding.weight[i, t] = 1.0
        linear.weight.copy_(2.0 * torch.eye(ru_size) + 0.2 * torch.rand(ru_size, ru_size))
        linear.bias.copy_(0.2 * torch.rand(ru_size))
    net = torch.nn.Sequential(embedding, linear).eval()

    ru_text_of = {marker: " "}
    ru_text_of.update({ru_id[c]: c for c in CYRILLIC})

    rows = []
    for word, max_len in WORDS:
        ids = [marker] + [LATIN.index(c) + 2 for c in word.upper()]
        out = []
        stopped = False
        for first in range(0, len(ids), max_len):
            with torch.no_grad():
                scores = net(torch.tensor(ids[first:first + max_len]))
            for row in scores:
                idx = int(torch.argmax(row))
                if idx == pad:
                    stopped = True
                    break
                out.append(idx)
            if stopped:
                break
        text = "".join(ru_text_of[i] for i in out)
        if text.startswith(" "):
            text = text[1:]
        expected = "".join(TO_CYRILLIC.get(c, "") for c in word.upper().split("Q")[0])
        assert text == expected, (word, text, expected)  # the noise never moves an argmax
        rows.append(f"{word}\t{max_len}\t{text}")

    with open(os.path.join(out_dir, "translit_en.bpe"), "w", encoding="utf-8") as f:
        f.write(en_text)
    with open(os.path.join(out_dir, "translit_ru.bpe"), "w", encoding="utf-8") as f:
        f.write(ru_text)
    numpy_net.write_description(os.path.join(out_dir, "translit.numpy"),
                                [numpy_net.embedding_record(embedding), numpy_net.linear_record(linear)])
    with open(os.path.join(out_dir, "translit_expected.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "sonaro", "lm", "tests", "data"))
