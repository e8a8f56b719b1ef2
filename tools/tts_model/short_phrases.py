"""The voice's shortest inputs: lone numbers, two numbers of one word each, and the digit
examples of its README, in the sets evaluate_short.py scores and the speech loop test speaks.

Two-word texts are pairs of one-word numbers ("пять семь", "сорок двенадцать") that are no
training text and no single number's text; a fixed shuffle cuts them into the evaluation's 200
and the loop test's few, so the two never share a text. The loop test's lone numbers are the
held-out ones of one or two words that neither the loop test's other phrases nor evaluate.py
(ids ending in 0 and in 5) use.
"""
import os
import random
import sys

import corpus

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from numbers_ru import number_words  # noqa: E402

SEED = 20261218
EVAL_PAIRS = 200
LOOP_PAIRS = 12
# The README's examples, with the words its normaliser section gives for them.
DIGIT_EXAMPLES = [
    ("1000", "один ноль ноль ноль"),
    ("007", "ноль ноль семь"),
    ("123 496.", "сто двадцать три четыреста девяносто шесть"),
    ("1234567", "один двести тридцать четыре пятьсот шестьдесят семь"),
]


def kind_of(n):
    return "units" if n < 10 else "teens" if n < 20 else "tens" if n < 100 else "hundreds"


def held_out_pairs():
    """Shuffled two-word texts of two numbers, none a training text or a single number."""
    # Cut from the recognition plan alone: the texts added for word coverage are drawn around these.
    train, _ = corpus.recognition_phrases()
    taken = set(train) | {number_words(n) for n in range(1000)}
    one_word = [n for n in range(1000) if " " not in number_words(n)]
    texts = [f"{number_words(a)} {number_words(b)}" for a in one_word for b in one_word]
    texts = [t for t in texts if t not in taken]
    random.Random(SEED).shuffle(texts)
    if len(texts) < EVAL_PAIRS + LOOP_PAIRS:
        raise RuntimeError(f"only {len(texts)} held-out two-word texts")
    return texts


def evaluation_items():
    """[(kind, id, text given, words expected)]: 0-999 alone, 200 two-word texts, the digits."""
    items = [(kind_of(n), f"n{n:03d}", number_words(n), number_words(n)) for n in range(1000)]
    items += [("two words", f"tw{k:03d}", t, t) for k, t in enumerate(held_out_pairs()[:EVAL_PAIRS])]
    items += [("digits", f"dg{k}", d, w) for k, (d, w) in enumerate(DIGIT_EXAMPLES)]
    return items


def loop_items():
    """[(id, text given, words expected)] for the loop test, none of them a training text."""
    _, test = corpus.phrases()
    singles = [(f"te{i:05d}", t) for i, t in enumerate(test[:100])
               if len(t.split()) <= 2 and i % 5 != 0]
    rows = [(pid, t, t) for pid, t in singles]
    rows += [(f"tw{EVAL_PAIRS + k:03d}", t, t)
             for k, t in enumerate(held_out_pairs()[EVAL_PAIRS:EVAL_PAIRS + LOOP_PAIRS])]
    rows += [(f"dg{k}", d, w) for k, (d, w) in enumerate(DIGIT_EXAMPLES)]
    return rows
