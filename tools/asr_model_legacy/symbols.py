"""Acoustic symbols of the legacy model, as the pronunciation dictionary numbers them when it
reads the grapheme-to-symbol list with word-end marking: 0 "SIL" (the CTC blank), 1 "UNK",
then every letter's symbol followed by its word-final twin "<letter>_E". The network has one
output per symbol (68).

A word is spelled letter by letter; its last letter takes the word-final twin, which is what
separates words (there is no word-boundary token)."""
import os
import sys

# Appended, so that this directory's own train.py and make_archive.py win over that one's.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))

from tokens import LETTERS  # noqa: E402

BLANK = "SIL"
SYMBOLS = [BLANK, "UNK"]
for _letter in LETTERS:
    SYMBOLS += [_letter, _letter + "_E"]
SYMBOL_ID = {s: i for i, s in enumerate(SYMBOLS)}
assert len(SYMBOLS) == 68


def gr2sym_text():
    """One "grapheme symbol" line per upper-case letter; the symbol is named by the letter."""
    return "".join(f"{c} {c}\n" for c in LETTERS)


def encode(text):
    """Phrase -> symbol ids: upper-cased letters, the last of each word word-final."""
    ids = []
    for word in text.upper().split():
        for i, c in enumerate(word):
            ids.append(SYMBOL_ID[c + "_E" if i + 1 == len(word) else c])
    return ids


def decode(ids):
    """Symbol ids (blanks and repeats already removed) -> phrase in lower case."""
    words, current = [], ""
    for i in ids:
        name = SYMBOLS[i]
        if i < 2:
            continue
        current += name[0]
        if name.endswith("_E"):
            words.append(current.lower())
            current = ""
    if current:
        words.append(current.lower())
    return " ".join(words)
