#!/usr/bin/python3
"""Tiny subword vocabularies and tagging networks for the tests of the inverse
text normalisation ("post_proc") and punctuation ("punct") processors.

    /usr/bin/python3 tools/postproc/make_text_net_fixtures.py

Writes into sonaro/postproc/tests/data:
  words_in.bpe       input vocabulary: specials unk 0, pad 1, begin 2, end 3, then the word
                     marker and letters, then merge chains that make every word of WORDS one
                     subword (its prefixes are subwords too, so "ТРИК" is "▁ТРИ" + "К")
  words_in_nounk.bpe the same characters and merges without any special id (all -1), the
                     ids 4 lower
  digits_out.bpe     output vocabulary: specials unk 0, pad 1, begin 2, end 3, the marker,
                     digits and "%", and the merges "▁2", "▁4", "▁5", "▁6"
  itn_linear.numpy   one-hot linear + softmax: the row of token t depends on t alone; the
                     logit of ITN_TARGETS[word] is ln(p (n - 1) / (1 - p)) and every other
                     logit 0, so the target's probability is exactly p
  itn_linear_nounk.numpy  the same over words_in_nounk.bpe (no end token: its row is zeros)
  punct_linear.numpy the same for the five punctuation classes (PUNCT_TARGETS)
  itn_bilstm.numpy   one-hot -> BiLSTM(8) -> linear + softmax, trained (seed 7, 400 Adam
                     steps) so that "СОРОК" after "ДВЕСТИ" is "4" but "▁4" elsewhere
  itn_bilstm_cases.txt  per case: the words, then torch's log-probabilities row by row
Deterministic: fixed seeds, one torch thread.
"""
import itertools
import math
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "nn"))
import numpy_net as nd  # noqa: E402

OUT = os.path.join(HERE, "..", "..", "sonaro", "postproc", "tests", "data")
MARKER = "\u2581"
WORDS = ["ДВЕСТИ", "СОРОК", "ТРИ", "ПЯТЬ", "ПРОЦЕНТОВ", "ШЕСТЬ", "КОТ", "И"]
SPECIALS = 4  # unk, pad, begin, end


def input_vocab():
    letters = sorted({c for w in WORDS for c in w})
    chars = [MARKER] + letters
    ids = {c: SPECIALS + i for i, c in enumerate(chars)}
    rules = []
    for w in WORDS:
        piece = MARKER
        for c in w:
            merged = piece + c
            if merged not in ids:
                ids[merged] = SPECIALS + len(ids)
                rules.append((ids[piece], ids[c], ids[merged]))
            piece = merged
    return chars, ids, rules


def output_vocab():
    chars = [MARKER] + list("0123456789%")
    ids = {c: SPECIALS + i for i, c in enumerate(chars)}
    rules = []
    for d in "2456":
        ids[MARKER + d] = SPECIALS + len(ids)
        rules.append((ids[MARKER], ids[d], ids[MARKER + d]))
    return chars, ids, rules


def bpe_text(chars, ids, rules, specials):
    lines = ["%d %d" % (len(chars), len(rules))]
    lines += ["%d %d" % (ord(c), ids[c]) for c in chars]
    lines += ["%d %d %d" % r for r in rules]
    lines.append("%d %d %d %d" % specials)
    return "\n".join(lines) + "\n"


IN_CHARS, IN_IDS, IN_RULES = input_vocab()
OUT_CHARS, OUT_IDS, OUT_RULES = output_vocab()
N_IN = SPECIALS + len(IN_IDS)
N_OUT = SPECIALS + len(OUT_IDS)
IN_EOS, OUT_UNK, OUT_EOS = 3, 0, 3

# word -> (output subword, its probability); every other token: unk with 0.99.
ITN_TARGETS = {
    "ДВЕСТИ": (MARKER + "2", 0.95),
    "СОРОК": ("4", 0.95),
    "ТРИ": ("3", 0.9),
    "ПЯТЬ": (MARKER + "5", 0.95),
    "ПРОЦЕНТОВ": ("%", 0.9),
    "ШЕСТЬ": (MARKER + "6", 0.6),
    "И": (MARKER, 0.95),
}
# word -> punctuation class (0 none, 1 ".", 2 ",", 3 "!", 4 "?"); others 0.
PUNCT_TARGETS = {"КОТ": 1, "ТРИ": 2, "ПЯТЬ": 3, "СОРОК": 4}


def logit(p, n):
    return math.log(p * (n - 1) / (1 - p))


def one_hot_linear(n_in, n_out, targets):
    """targets: input id -> (output id, probability)."""
    lin = torch.nn.Linear(n_in, n_out)
    with torch.no_grad():
        lin.weight.zero_()
        lin.bias.zero_()
        for i, (o, p) in targets.items():
            lin.weight[o, i] = logit(p, n_out)
    return lin


def itn_linear(shift=0):
    """shift: how much lower the input ids are (the vocabulary without specials)."""
    targets = {i: (OUT_UNK, 0.99) for i in range(N_IN - shift)}
    if not shift:
        targets[IN_EOS] = (OUT_EOS, 0.99)
    for w, (sub, p) in ITN_TARGETS.items():
        targets[IN_IDS[MARKER + w] - shift] = (OUT_IDS[sub], p)
    return one_hot_linear(N_IN - shift, N_OUT, targets)


def punct_linear():
    targets = {i: (0, 0.9) for i in range(N_IN)}
    for w, cls in PUNCT_TARGETS.items():
        targets[IN_IDS[MARKER + w]] = (cls, 0.9)
    return one_hot_linear(N_IN, 5, targets)


class Tagger(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.lstm = torch.nn.LSTM(N_IN, 8, batch_first=True, bidirectional=True)
        self.out = torch.nn.Linear(16, N_OUT)

    def forward(self, x):
        return torch.log_softmax(self.out(self.lstm(x)[0]), dim=-1)


def tagger_targets(words):
    """Output ids for the tokens of `words` and the end token."""
    out = []
    for k, w in enumerate(words):
        sub = ITN_TARGETS.get(w, (None,))[0]
        if w == "СОРОК":
            sub = "4" if k > 0 and words[k - 1] == "ДВЕСТИ" else MARKER + "4"
        out.append(OUT_UNK if sub is None else OUT_IDS[sub])
    return out + [OUT_EOS]


def one_hot(words):
    ids = [IN_IDS[MARKER + w] for w in words] + [IN_EOS]
    x = torch.zeros(1, len(ids), N_IN)
    for t, i in enumerate(ids):
        x[0, t, i] = 1.0
    return x


def train_tagger():
    torch.manual_seed(7)
    vocab = ["ДВЕСТИ", "СОРОК", "ТРИ", "КОТ"]
    data = [list(s) for n in (1, 2, 3) for s in itertools.product(vocab, repeat=n)]
    net = Tagger()
    opt = torch.optim.Adam(net.parameters(), lr=0.05)
    for _ in range(400):
        opt.zero_grad()
        loss = sum(torch.nn.functional.nll_loss(net(one_hot(s))[0], torch.tensor(tagger_targets(s)))
                   for s in data)
        loss.backward()
        opt.step()
    return net


BILSTM_CASES = [["ДВЕСТИ", "СОРОК", "ТРИ"], ["СОРОК", "ТРИ"], ["КОТ", "СОРОК"],
                ["ДВЕСТИ", "КОТ", "СОРОК", "ТРИ"], ["КОТ"]]


def main():
    torch.set_num_threads(1)
    with open(os.path.join(OUT, "words_in.bpe"), "w", encoding="utf-8") as f:
        f.write(bpe_text(IN_CHARS, IN_IDS, IN_RULES, (0, 1, 2, 3)))
    with open(os.path.join(OUT, "words_in_nounk.bpe"), "w", encoding="utf-8") as f:
        shifted = {k: v - SPECIALS for k, v in IN_IDS.items()}
        rules = [(x - SPECIALS, y - SPECIALS, z - SPECIALS) for x, y, z in IN_RULES]
        f.write(bpe_text(IN_CHARS, shifted, rules, (-1, -1, -1, -1)))
    with open(os.path.join(OUT, "digits_out.bpe"), "w", encoding="utf-8") as f:
        f.write(bpe_text(OUT_CHARS, OUT_IDS, OUT_RULES, (0, 1, 2, 3)))
    nd.write_description(os.path.join(OUT, "itn_linear.numpy"), [nd.linear_record(itn_linear(), "softmax")])
    nd.write_description(os.path.join(OUT, "itn_linear_nounk.numpy"),
                         [nd.linear_record(itn_linear(SPECIALS), "softmax")])
    nd.write_description(os.path.join(OUT, "punct_linear.numpy"), [nd.linear_record(punct_linear(), "softmax")])

    net = train_tagger()
    nd.write_description(os.path.join(OUT, "itn_bilstm.numpy"),
                         [nd.lstm_record(net.lstm), nd.linear_record(net.out, "softmax")])
    lines = []
    with torch.no_grad():
        for words in BILSTM_CASES:
            logp = net(one_hot(words))[0]
            got = logp.argmax(dim=-1).tolist()
            if got != tagger_targets(words):
                sys.exit("the tagger did not learn %s: %s" % (words, got))
            lines.append("case " + " ".join(words))
            lines += ["row " + " ".join("%.6f" % v for v in row) for row in logp.tolist()]
    with open(os.path.join(OUT, "itn_bilstm_cases.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("in vocab %d, out vocab %d" % (N_IN, N_OUT))


if __name__ == "__main__":
    main()
