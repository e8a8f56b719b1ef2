"""Training texts added to the recognition corpus's plan so that every number word, and short
texts, are heard often enough.

That plan draws its words by number, not by word: "ноль" stood in 8 of its 4,900 training texts,
the teens in about 110, and only 320 texts had one or two words, so the voice said a lone
"ноль" as "два". Added here: every two-word text of two one-word numbers that no held-out set
uses, then, for each word still in fewer than WORD_TEXTS texts, two-number texts holding it
(beside a number 0-999, or beside zeros as a digit string's groups are read) until it is in
WORD_TEXTS. No text is a held-out one: the test phrases, the evaluation's and the loop test's
two-word texts, and the digit examples' words stay out. Deterministic.
"""
import os
import random
import sys

import short_phrases

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from numbers_ru import number_words  # noqa: E402

SEED = 20261219
WORD_TEXTS = 300    # training texts each number word stands in, at least
VOCABULARY = sorted({w for n in range(1000) for w in number_words(n).split()})


def _counts(texts):
    counts = {w: 0 for w in VOCABULARY}
    for t in texts:
        for w in set(t.split()):
            counts[w] += 1
    return counts


def _texts_with(word, rng):
    """An endless stream of short texts holding word."""
    zero = number_words(0)
    while True:
        other = number_words(rng.randrange(1000))
        form = rng.randrange(3)
        if form == 0:
            yield f"{word} {other}"
        elif form == 1:
            yield f"{other} {word}"
        else:
            # A digit string's groups are read one by one, zeros as "ноль": "007", "1000".
            yield f"{zero} {word}" if rng.randrange(2) else f"{word} {zero} {zero}"


def extra_texts(base_train, test):
    """Texts to train on beside base_train, none of them in base_train, test or a held-out set."""
    rng = random.Random(SEED)
    held = short_phrases.held_out_pairs()
    used = short_phrases.EVAL_PAIRS + short_phrases.LOOP_PAIRS
    taken = set(base_train) | set(test) | set(held[:used])
    taken |= {words for _, words in short_phrases.DIGIT_EXAMPLES}
    extra = list(held[used:])
    taken |= set(extra)
    counts = _counts(list(base_train) + extra)
    for word in sorted(VOCABULARY, key=lambda w: (counts[w], w)):
        stream = _texts_with(word, rng)
        tries = 0
        while counts[word] < WORD_TEXTS:
            text = next(stream)
            tries += 1
            if tries > 100 * WORD_TEXTS:
                raise RuntimeError(f"too few new texts hold {word}")
            if text in taken:
                continue
            taken.add(text)
            extra.append(text)
            for w in set(text.split()):
                counts[w] += 1
    return extra
