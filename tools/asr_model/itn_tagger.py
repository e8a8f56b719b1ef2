#!/usr/bin/python3
"""Trains the inverse-normalisation tagging network of the bundled model.

    OMP_NUM_THREADS=2 /usr/bin/python3 itn_tagger.py [--out DIR]

The "post_proc" processor's network engine reads a hypothesis as one token per word of an input
vocabulary and tags every token with one subword of an output vocabulary, or with "no change"
(the output's unknown id); each run of tagged tokens is replaced by the run's decoded text. For
the number phrases the recogniser writes, every number word is one input token and its tag is
the digits it adds to its number, with the word marker when it starts one:

    двести  сорок  три   ->  ▁2  4   3     "243"
    сто     пять         ->  ▁1  05        "105"
    сто                  ->  ▁100          "100"
    двадцать три семь    ->  ▁2  3   ▁7    "23 7"

Numbers are read as the rule engine reads them (numbers_of: greedy, left to right; "ноль пять" is
"05"), so the tags need both neighbours: the network is one-hot -> bidirectional LSTM (32 per direction) ->
linear + softmax, which the engine turns into log-softmax.

Any other word (the language model's <unk>, <s> and </s>, or a word of a larger vocabulary) is
tagged "no change" on every token it reaches the network as, and ends the number before it:

    сто   <unk>  два     ->  ▁100  -    ▁2      "100 <unk> 2"
    сто   стол           ->  ▁100  - -          "100 стол" (стол is ▁СТО Л)

so the training phrases hold such words between and around numbers (itn_other_words.py), and
more numbers that end where the next one could go on ("шестьсот девятьсот", "двадцать
пятьдесят").

Writes into DIR (--out, default ~/.cache/sonaro/data/itn; make_archive.py packs them):
  itn_words.bpe      input vocabulary: unk 0, pad 1, begin 2, end 3, the marker and the letters of
                     the number words, and merge chains that make each number word one subword
  itn_digits.bpe     output vocabulary: unk 0, pad 1, begin 2, end 3, the marker, the digits and
                     the merges that spell every tag
  itn_tagger.numpy   the trained network
and models/numbers-ru/itn_phrases.txt: 10,000 held-out phrases (numbers in digits, one
phrase a line) none of whose texts occurs in training, and models/numbers-ru/itn_phrases_words.txt:
2,000 held-out phrases with one to three other words among their numbers (as spoken, one
phrase a line), for the agreement tests with the rule engine
(sonaro/postproc/tests/itn_tagger_test.cc).

Deterministic: fixed seeds, two torch threads. Training takes about 12 CPU-minutes.
"""

import argparse
import os
import random
import sys
import time

import torch

from itn_other_words import draw, other_words
from numbers_ru import HUNDREDS, ONES, TENS, phrase_text

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
sys.path.insert(0, os.path.join(ROOT, "tools", "postproc"))
import make_text_net_fixtures as text_net_fixtures  # noqa: E402
import numpy_net as nd  # noqa: E402
from data_root import data_path  # noqa: E402

MARKER = "\u2581"
SPECIALS = 4          # unk, pad, begin, end
UNK, EOS = 0, 3
HIDDEN = 32
TRAIN_PHRASES = 30000
TRAIN_BOUNDARY = 10000
TRAIN_WORDS = 30000
HELD_OUT = 10000
HELD_OUT_WORDS = 2000
EPOCHS = 10
BATCH = 256
SEED_TRAIN, SEED_HELD_OUT, SEED_NET = 61, 6101, 7
SEED_BOUNDARY, SEED_WORDS, SEED_HELD_OUT_WORDS, SEED_POOLS = 62, 63, 6102, 64
IN_MEMBER, OUT_MEMBER, NET_MEMBER = "itn_words", "itn_digits", "itn_tagger"
HELD_OUT_FILE = os.path.join(ROOT, "models", "numbers-ru", "itn_phrases.txt")
HELD_OUT_WORDS_FILE = os.path.join(ROOT, "models", "numbers-ru", "itn_phrases_words.txt")

NUMBER_WORDS = [w for w in ONES + TENS + HUNDREDS if w]
NUMBER_WORD_SET = set(NUMBER_WORDS)


# ---------------------------------------------------------------- vocabularies


def merge_chains(chars, pieces):
    """Ids for `chars` (after the specials) and merge rules that build every piece from its
    first character one character at a time, each prefix a subword of its own."""
    ids = {c: SPECIALS + i for i, c in enumerate(chars)}
    rules = []
    for piece in pieces:
        prefix = piece[0]
        for c in piece[1:]:
            merged = prefix + c
            if merged not in ids:
                ids[merged] = SPECIALS + len(ids)
                rules.append((ids[prefix], ids[c], ids[merged]))
            prefix = merged
    return chars, ids, rules


def input_vocab():
    """Upper-case number words, each one subword (the dictionary upper-cases what it spells)."""
    words = [MARKER + w.upper() for w in NUMBER_WORDS]
    return merge_chains([MARKER] + sorted({c for w in words for c in w[1:]}), words)


def tag_texts():
    """Every tag a word can take: the digits it adds, with the marker when it starts a number."""
    tags = set()
    for d in range(10):
        tags |= {MARKER + str(d), str(d)}
    for t in range(10, 100):
        tags |= {MARKER + str(t), str(t)}
    for d in range(1, 10):
        tags |= {"0%d" % d, MARKER + "%d00" % d}
    return sorted(tags, key=lambda s: (len(s), s))


def output_vocab():
    return merge_chains([MARKER] + list("0123456789"), tag_texts())


def bpe_text(chars, ids, rules):
    return text_net_fixtures.bpe_text(chars, ids, rules, (UNK, 1, 2, EOS))


IN_CHARS, IN_IDS, IN_RULES = input_vocab()
OUT_CHARS, OUT_IDS, OUT_RULES = output_vocab()
N_IN = SPECIALS + len(IN_IDS)
N_OUT = SPECIALS + len(OUT_IDS)


# ---------------------------------------------------------------- tags


def word_kind(w):
    if w in HUNDREDS:
        return 1, 100 * HUNDREDS.index(w)
    if w in TENS:
        return 2, 10 * TENS.index(w)
    v = ONES.index(w)
    return (2.5 if v >= 10 else 3), v


def numbers_of(words):
    """The rule engine's reading: lists of word indices, one list per number. A number takes a
    hundreds word, a tens word and a ones word, each optional but in that order (a word from ten
    to nineteen fills tens and ones); zero is a number of its own, except that zero and a ones
    word after it are one group ("ноль пять" is "05")."""
    groups, slot, value = [], 0, None
    for i, w in enumerate(words):
        kind, v = word_kind(w)
        if value == 0 and kind == 3 and v > 0:
            groups[-1].append(i)
            value = None
            continue
        if value is not None and (kind <= slot or (kind == 2.5 and slot >= 2) or v == 0 or value == 0):
            value = None
        if value is None:
            groups.append([])
            slot = 0
        groups[-1].append(i)
        value = v if value is None else value + v
        slot = 3 if kind == 2.5 else kind
    return groups


def tags_of(words):
    """One tag text per word: the digits of its number it writes (the number's first word
    writes the marker first), so the tags of a number spell it."""
    tags = [None] * len(words)
    for group in numbers_of(words):
        values = [word_kind(words[i]) for i in group]
        text = "".join(str(v) for _, v in values) if values[0][1] == 0 else str(sum(v for _, v in values))
        pos = 0
        for k, i in enumerate(group):
            kind, v = values[k]
            if k == len(group) - 1:
                piece = text[pos:]
            elif kind == 1:          # hundreds, more follows: its digit, then tens and ones
                piece = text[pos:pos + 1] if values[k + 1][0] != 3 else text[pos:pos + 2]
            else:                    # tens followed by ones
                piece = text[pos:pos + 1]
            pos += len(piece)
            tags[i] = (MARKER if k == 0 else "") + piece
        assert pos == len(text), (words, text)
    return tags


def words_of_numbers(numbers):
    return phrase_text(numbers).split()


def random_phrase(rng):
    count = rng.choice((1, 1, 2, 2, 3, 3, 4))
    numbers = []
    for _ in range(count):
        size = rng.choice((10, 100, 1000, 1000))
        numbers.append(rng.randrange(size))
    return numbers


def boundary_number(rng):
    """Mostly numbers that end where the next number's first word could go on: round
    hundreds, round tens, hundreds and tens, hundreds and a word below twenty."""
    kind = rng.randrange(6)
    if kind == 0:
        return 100 * rng.randint(1, 9)
    if kind == 1:
        return 10 * rng.randint(2, 9)
    if kind == 2:
        return 100 * rng.randint(1, 9) + 10 * rng.randint(2, 9)
    if kind == 3:
        return 100 * rng.randint(1, 9) + rng.randint(1, 19)
    return rng.randrange(20) if kind == 4 else rng.randrange(1000)


def boundary_phrase(rng):
    return [boundary_number(rng) for _ in range(rng.randint(2, 4))]


def phrases(rng, count, exclude, make=random_phrase):
    out, seen = [], set(exclude)
    while len(out) < count:
        numbers = make(rng)
        text = phrase_text(numbers)
        if text in seen:
            continue
        seen.add(text)
        out.append(numbers)
    return out


def with_other_words(rng, numbers, pool):
    """The phrase's words with one to three words of the pool put anywhere among them, also
    inside a number ("сто hello два")."""
    words = words_of_numbers(numbers)
    for _ in range(rng.randint(1, 3)):
        words.insert(rng.randint(0, len(words)), draw(rng, pool))
    return words


def word_phrases(rng, count, pool, exclude):
    """Phrases of the model's numbers (a third of them boundary phrases) with other words."""
    out, seen = [], set(exclude)
    while len(out) < count:
        numbers = boundary_phrase(rng) if rng.randrange(3) == 0 else random_phrase(rng)
        words = with_other_words(rng, numbers, pool)
        text = " ".join(words)
        if text in seen:
            continue
        seen.add(text)
        out.append(words)
    return out


# ---------------------------------------------------------------- network


class Tagger(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.lstm = torch.nn.LSTM(N_IN, HIDDEN, batch_first=True, bidirectional=True)
        self.out = torch.nn.Linear(2 * HIDDEN, N_OUT)

    def forward(self, x, lengths=None):
        if lengths is not None:
            packed = torch.nn.utils.rnn.pack_padded_sequence(x, lengths, batch_first=True, enforce_sorted=False)
            y, _ = self.lstm(packed)
            y, _ = torch.nn.utils.rnn.pad_packed_sequence(y, batch_first=True, total_length=x.shape[1])
        else:
            y, _ = self.lstm(x)
        return torch.log_softmax(self.out(y), dim=-1)


def spell(word):
    """The input ids the engine's dictionary gives a word: the unknown id when a letter of it
    is none of the vocabulary's, else the marker and the letters, merged along the chains from
    the word's start (every chain starts at the marker, so nothing merges further in)."""
    text = word.upper()
    if any(c not in IN_CHARS[1:] for c in text):
        return [UNK]
    ids, piece = [IN_IDS[MARKER]], MARKER
    for c in text:
        if piece is not None and piece + c in IN_IDS:
            piece += c
            ids[-1] = IN_IDS[piece]
        else:
            piece = None
            ids.append(IN_IDS[c])
    return ids


def encode(words):
    """Input ids (one per number word, a word's spelling for any other word, then the end
    token) and target ids: the number words' tags, "no change" on every token of another word,
    which ends the number before it."""
    ids, targets, run = [], [], []

    def add_numbers():
        ids.extend(IN_IDS[MARKER + w.upper()] for w in run)
        targets.extend(OUT_IDS[t] for t in tags_of(run))
        run.clear()

    for w in words:
        if w in NUMBER_WORD_SET:
            run.append(w)
            continue
        add_numbers()
        spelled = spell(w)
        ids.extend(spelled)
        targets.extend([UNK] * len(spelled))
    add_numbers()
    return ids + [EOS], targets + [EOS]


def batch_tensors(items):
    length = max(len(ids) for ids, _ in items)
    x = torch.zeros(len(items), length, N_IN)
    y = torch.full((len(items), length), -100, dtype=torch.long)
    for b, (ids, targets) in enumerate(items):
        for t, i in enumerate(ids):
            x[b, t, i] = 1.0
        y[b, :len(targets)] = torch.tensor(targets)
    return x, y, torch.tensor([len(ids) for ids, _ in items])


def train(data):
    torch.manual_seed(SEED_NET)
    net = Tagger()
    opt = torch.optim.Adam(net.parameters(), lr=0.02)
    steps = EPOCHS * ((len(data) + BATCH - 1) // BATCH)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=0.02, total_steps=steps)
    rng = random.Random(SEED_NET)
    order = list(range(len(data)))
    for epoch in range(EPOCHS):
        rng.shuffle(order)
        total, count = 0.0, 0
        for start in range(0, len(order), BATCH):
            x, y, lengths = batch_tensors([data[i] for i in order[start:start + BATCH]])
            opt.zero_grad()
            logp = net(x, lengths)
            loss = torch.nn.functional.nll_loss(logp.reshape(-1, N_OUT), y.reshape(-1), ignore_index=-100)
            loss.backward()
            opt.step()
            sched.step()
            total += loss.item()
            count += 1
        print("epoch %d loss %.5f" % (epoch + 1, total / count), flush=True)
    return net


def accuracy(net, items):
    """Phrases whose every tag is right, and the least probability of a right tag."""
    right, least = 0, 1.0
    with torch.no_grad():
        for start in range(0, len(items), 256):
            x, y, lengths = batch_tensors(items[start:start + 256])
            logp = net(x, lengths)
            for b in range(len(lengths)):
                n = int(lengths[b])
                got = logp[b, :n].argmax(dim=-1)
                if torch.equal(got, y[b, :n]):
                    right += 1
                    least = min(least, float(logp[b, :n].max(dim=-1).values.exp().min()))
    return right, least


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=data_path("itn"),
                    help="directory for the three archive members")
    ap.add_argument("--held-out", default=HELD_OUT_FILE)
    ap.add_argument("--held-out-words", default=HELD_OUT_WORDS_FILE)
    args = ap.parse_args()
    torch.set_num_threads(2)
    began = time.process_time()
    assert all(spell(w) == [IN_IDS[MARKER + w.upper()]] for w in NUMBER_WORDS)

    held_out = phrases(random.Random(SEED_HELD_OUT), HELD_OUT, ())
    held_texts = {phrase_text(n) for n in held_out}
    training = phrases(random.Random(SEED_TRAIN), TRAIN_PHRASES, held_texts)
    assert not held_texts & {phrase_text(n) for n in training}
    boundary = phrases(random.Random(SEED_BOUNDARY), TRAIN_BOUNDARY,
                       held_texts | {phrase_text(n) for n in training}, boundary_phrase)
    train_pool, held_pool = other_words(SEED_POOLS, IN_CHARS[1:])
    held_words = word_phrases(random.Random(SEED_HELD_OUT_WORDS), HELD_OUT_WORDS, held_pool, ())
    training_words = word_phrases(random.Random(SEED_WORDS), TRAIN_WORDS, train_pool,
                                  {" ".join(w) for w in held_words})

    data = [encode(words_of_numbers(n)) for n in training + boundary] + [encode(w) for w in training_words]
    net = train(data)
    net.eval()
    right, least = accuracy(net, [encode(words_of_numbers(n)) for n in held_out])
    print("held out: %d of %d phrases tagged right; least probability of a right tag %.4f"
          % (right, len(held_out), least))
    right, least = accuracy(net, [encode(w) for w in held_words])
    print("held out with other words: %d of %d phrases tagged right; least probability of a right tag %.4f"
          % (right, len(held_words), least))

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, IN_MEMBER + ".bpe"), "w", encoding="utf-8") as f:
        f.write(bpe_text(IN_CHARS, IN_IDS, IN_RULES))
    with open(os.path.join(args.out, OUT_MEMBER + ".bpe"), "w", encoding="utf-8") as f:
        f.write(bpe_text(OUT_CHARS, OUT_IDS, OUT_RULES))
    nd.write_description(os.path.join(args.out, NET_MEMBER + ".numpy"),
                         [nd.lstm_record(net.lstm), nd.linear_record(net.out, "softmax")])
    with open(args.held_out, "w", encoding="utf-8") as f:
        f.write("".join(" ".join(str(v) for v in n) + "\n" for n in held_out))
    with open(args.held_out_words, "w", encoding="utf-8") as f:
        f.write("".join(" ".join(w) + "\n" for w in held_words))
    print("in vocabulary %d, out vocabulary %d, %d parameters, %.1f CPU-seconds"
          % (N_IN, N_OUT, sum(p.numel() for p in net.parameters()), time.process_time() - began))


if __name__ == "__main__":
    main()
