#!/usr/bin/python3
"""Writes the voice's text normaliser: a tagger and a verbaliser grammar that read numbers
written in digits as the number words the voice was trained on.

Usage: number_grammars.py --out MODEL_DIR   (writes MODEL_DIR/normalizer)

MODEL_DIR/normalizer receives "processor_config.json" (a "NormalizeProcessor"),
"tokenize_and_classify.fst" and "verbalize.fst", compiled by OpenFst's fstcompile
(libfst-tools). Deterministic: the same files on every run with the same OpenFst.

What the grammars read, token by token (tokens are separated by ASCII white space):
- a digit string is a cardinal: 0 to 999 without leading zeros is one number ("496" is
  "четыреста девяносто шесть"); any other digit string is cut into groups of three from the
  right, the first group keeping what is left over, as digits are grouped by thousands
  ("1234567" is read as "1 234 567"), and each group is one number after its leading zeros,
  each read "ноль" ("026" is "ноль двадцать шесть", "1000" is "один ноль ноль ноль");
- a cardinal may end in one full stop, which stays after its words;
- every other token passes through with its capitals (Russian and Latin) made lower case,
  so number words already written as words are read as they are.
The tagger accepts every text without an ASCII double quote (the normaliser replaces those
before tagging), so no sentence is lost to it.
"""
import argparse
import json
import os
import sys

from fst_builder import (byte_class, byte_map, compile_fst, concat, drop, insert, optional, plus, rewrite, star,
                         string_map, union)

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from numbers_ru import HUNDREDS, ONES, TENS  # noqa: E402  (the words the voice was trained on)

# ASCII white space separates tokens, as blanks do.
WHITE_SPACE = b" \t\n\v\f\r"
QUOTE = ord('"')
DIGITS = b"0123456789"
ASCII_CAPITALS = bytes(range(ord("A"), ord("Z") + 1))
RUSSIAN_CAPITALS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
# Cost of each character of a token passed through; a cardinal costs nothing, so a token the
# cardinal reads is never passed through instead.
PASS_COST = 1.0

TAGGER = "tokenize_and_classify.fst"
VERBALIZER = "verbalize.fst"
PROCESSOR_CONFIG = {"name": "NormalizeProcessor"}


def passed_character():
    """One character of a passed-through token, lower-cased. A Russian capital is two bytes
    and could also pass as two unchanged bytes at twice the cost, so the lower case wins."""
    unchanged = [b for b in range(1, 256) if b not in WHITE_SPACE and b != QUOTE and b not in ASCII_CAPITALS]
    return string_map([(bytes([b]), bytes([b])) for b in unchanged] +
                      [(bytes([b]), bytes([b + 32])) for b in ASCII_CAPITALS] +
                      [(c, c.lower()) for c in RUSSIAN_CAPITALS], PASS_COST)


def tagger():
    digits = plus(byte_class(DIGITS))
    cardinal = concat(insert('tokens { cardinal { integer: "'), digits, insert('" } }'),
                      optional(rewrite(".", ' tokens { name: "." }')))
    passed = concat(insert('tokens { name: "'), plus(passed_character()), insert('" }'))
    token = union(cardinal, passed)
    spaces = star(byte_map({b: b"" for b in WHITE_SPACE}))
    separator = concat(byte_map({b: b" " for b in WHITE_SPACE}), spaces)
    return union(spaces, concat(spaces, token, star(concat(separator, token)), spaces))


def words_of(table, first, last):
    """Digit d (first..last) written as table[d]."""
    return string_map([(str(d), table[d]) for d in range(first, last + 1)])


def cardinal_reading():
    """A digit string in groups of three from the right, blank between the groups' words."""
    ones = words_of(ONES, 1, 9)
    teens = string_map([(f"1{d}", ONES[10 + d]) for d in range(10)])
    tens = concat(words_of(TENS, 2, 9), union(drop("0"), concat(insert(" "), ones)))
    two_digits = union(teens, tens)                      # 10..99
    after_hundreds = union(drop("00"), concat(drop("0"), insert(" "), ones), concat(insert(" "), two_digits))
    three_digits = concat(words_of(HUNDREDS, 1, 9), after_hundreds)  # 100..999
    zero = rewrite("0", ONES[0])
    zero_then = rewrite("0", ONES[0] + " ")
    one_group = union(ones, zero)
    two_group = union(two_digits, concat(zero_then, one_group))
    three_group = union(three_digits, concat(zero_then, two_group))
    return concat(union(one_group, two_group, three_group), star(concat(insert(" "), three_group)))


def verbalizer():
    value = plus(byte_class([b for b in range(1, 256) if b != QUOTE]))
    name = concat(drop('tokens { name: "'), value, drop('" }'))
    cardinal = concat(drop('tokens { cardinal { integer: "'), cardinal_reading(), drop('" } }'))
    return union(name, cardinal)


def write_normalizer(directory):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "processor_config.json"), "w", encoding="utf-8") as f:
        json.dump(PROCESSOR_CONFIG, f, indent=1, ensure_ascii=False)
    compile_fst(tagger(), os.path.join(directory, TAGGER))
    compile_fst(verbalizer(), os.path.join(directory, VERBALIZER))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="the model directory")
    args = ap.parse_args()
    directory = os.path.join(args.out, "normalizer")
    write_normalizer(directory)
    for name in (TAGGER, VERBALIZER):
        path = os.path.join(directory, name)
        print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
