#!/usr/bin/env python3
"""Reference cases for the normaliser's fixed text rules
(kolvar/normalizer/tests/text_rules_test.cc).

Random short texts over the characters the rules treat specially, rewritten
with Python's regular-expression engine (ASCII white space; « and » as whole
characters, since Python matches characters, not bytes). Each case is
[input, preprocessed, postprocessed].

Deterministic (fixed seed). Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_normalizer_text_cases.py
"""
import json
import os
import random
import re

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "normalizer", "tests", "data", "text_rules_cases.json")

ALPHABET = [" ", " ", " ", "\t", "\n", "\r", "|", '"', '"', "\u201c", ".", ",", ":", ";", "?", "!",
            "(", ")", "{", "}", "<", ">", "«", "»", "'", "a", "b", "Ы", "°", "\u00a0"]


def preprocess(s):
    s = re.sub(r"[|]", "", s)
    s = re.sub(r" {2,}", " ", s)
    return s.replace('"', "\u201c")


def postprocess(s):
    s = re.sub(r" {2,}", " ", s)
    s = s.replace("\u201c", '"')
    s = re.sub(r"\s([.:;,?!)>}»'])", r"\1", s, flags=re.ASCII)
    s = re.sub(r"([«({<])\s", r"\1", s, flags=re.ASCII)
    s = re.sub(r"(\")\s{0,1}([^\"]*[^\"\s])\s{0,1}(\")", r"\1\2\3", s, flags=re.ASCII)
    return s.strip(" \t\n\v\f\r")


def main():
    rng = random.Random(29)
    cases = []
    for _ in range(400):
        text = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 24)))
        cases.append([text, preprocess(text), postprocess(text)])
    with open(OUT, "w", encoding="utf-8") as f:
        json.dump(cases, f, ensure_ascii=False, indent=0)
        f.write("\n")


if __name__ == "__main__":
    main()
