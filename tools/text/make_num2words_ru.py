#!/usr/bin/python3
"""Writes the Russian numbers-to-words dictionary and the reference readings the tests use.

    /usr/bin/python3 tools/text/make_num2words_ru.py [--out DIR]

DIR (default sonaro/text/tests/data) receives:
- num2words_ru.json: the dictionary (raw UTF-8, upper case, Е for Ё), one section member per
  line. The words come from russian_numerals.py; the cardinal words 0..999 are checked against
  the test model's own number words (tools/asr_model/numbers_ru.py).
- num2words_ru_cardinals.tsv: "number<TAB>words" for 0..999 (the test model's words) and for
  fixed edge values and 150 numbers drawn up to 2^31-1 with seed 20 (russian_numerals.cardinal).
Deterministic: the same files on every run.
"""

import argparse
import json
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "asr_model"))

import numbers_ru  # noqa: E402
import russian_numerals as rn  # noqa: E402

SYMBOLS = {"+": "ПЛЮС", "-": "МИНУС", "%": "ПРОЦЕНТ", "@": "СОБАКА", ".": "ТОЧКА",
           "_": "ПОДЧЕРКИВАНИЕ", "/": "СЛЭШ", ":": "ДВОЕТОЧИЕ", "#": "РЕШЕТКА", "€": "ЕВРО"}


def units():
    out = {}
    for n in range(20):
        out[n] = rn.ONES[n]
    out.update(rn.TENS)
    out.update(rn.HUNDREDS)
    # Gender variants: the form for feminine orders first, then the masculine one.
    out[1] = "ОДНА;ОДИН"
    out[2] = "ДВЕ;ДВА"
    return out


def morphemes(unit_words):
    forms = {}

    def put(word, tag, form):
        forms.setdefault(word, {})[tag] = form

    for n, value in unit_words.items():
        if n in (1, 2):
            continue
        for case, form in rn.cardinal_cases(n).items():
            put(value, case, form)
    for word, own in (("ОДИН", "masc"), ("ОДНА", "femn")):
        for case, form in rn.one_forms(own).items():
            put(word, case, form)
        for gender in rn.GENDERS:
            for case, form in rn.one_forms(gender).items():
                put(word, gender + "sing" + case, form)
    for word, own in (("ДВА", "masc"), ("ДВЕ", "femn")):
        for case, form in rn.two_forms(own).items():
            put(word, case, form)
        for gender in ("masc", "femn"):
            for case, form in rn.two_forms(gender).items():
                put(word, gender + case, form)
    for word in rn.ORDINALS.values():
        table = rn.ordinal_forms(word)
        for gender in rn.GENDERS:
            for case, form in table[gender].items():
                put(word, gender + "sing" + case, form)
        for case, form in table["plur"].items():
            put(word, "plur" + case, form)
    for month in rn.MONTHS:
        for case, form in rn.month_forms(month).items():
            put(month, "mascsing" + case, form)
    for noun in (rn.YEAR, rn.PERCENT, rn.NUMBER):
        word = noun["sing"]["nomn"]
        for number in ("sing", "plur"):
            for case, form in noun[number].items():
                put(word, number + case, form)
    return forms


def dictionary():
    unit_words = units()
    orders = {"0": {"GENDER": "MALE", "NAMES": ["", "", ""]}}
    for exponent, (gender, names) in rn.ORDERS.items():
        orders[str(exponent)] = {"GENDER": "MALE" if gender == "masc" else "FEMALE", "NAMES": names}
    return {
        "SYMBOLS": SYMBOLS,
        "SPECWORDS": {"YEAR": "ГОД", "PERCENT": "ПРОЦЕНТ", "NUMBER": "НОМЕР", "INT": "ЦЕЛЫХ;ЦЕЛАЯ"},
        "MONTHS": rn.MONTHS,
        "UNITS": {str(n): w for n, w in sorted(unit_words.items())},
        "NUMORDERED": {str(n): w for n, w in sorted(rn.ORDINALS.items())},
        "ORDERS": orders,
        "MORPHEMS": morphemes(unit_words),
    }


def check_against_model_words():
    for n in range(1000):
        model = numbers_ru.number_words(n).upper()
        if model != rn.cardinal(n):
            raise SystemExit(f"{n}: the test model says {model!r}, the grammar {rn.cardinal(n)!r}")


def reference_numbers():
    edges = [1000, 1001, 1002, 1005, 1011, 1021, 2000, 2001, 5000, 11000, 21000, 22000, 100000,
             999999, 1000000, 1000005, 1001000, 2000000, 5000000, 1000000000, 2000000001,
             2147483647]
    rng = random.Random(20)
    drawn = [rng.randrange(1000, 2 ** 31) for _ in range(150)]
    return sorted(set(edges + drawn))


def write_json(path, doc):
    # One top-level member, and one member of each section, per line: the loader joins lines
    # without a separator, so no string may hold a line break.
    lines = ["{"]
    sections = list(doc.items())
    for i, (key, value) in enumerate(sections):
        if isinstance(value, dict):
            items = [f"  {json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}"
                     for k, v in value.items()]
            body = "{\n" + ",\n".join(items) + "\n }"
        else:
            body = json.dumps(value, ensure_ascii=False)
        lines.append(f" {json.dumps(key)}: {body}" + ("," if i + 1 < len(sections) else ""))
    lines.append("}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "sonaro", "text", "tests", "data"))
    args = parser.parse_args()
    check_against_model_words()
    doc = dictionary()
    text = json.dumps(doc, ensure_ascii=False)
    if any(c in "Ёё" or "а" <= c <= "я" for c in text):
        raise SystemExit("the dictionary must be upper case, with Е for Ё")
    os.makedirs(args.out, exist_ok=True)
    write_json(os.path.join(args.out, "num2words_ru.json"), doc)
    with open(os.path.join(args.out, "num2words_ru_cardinals.tsv"), "w", encoding="utf-8") as f:
        for n in range(1000):
            f.write(f"{n}\t{numbers_ru.number_words(n).upper()}\n")
        for n in reference_numbers():
            f.write(f"{n}\t{rn.cardinal(n)}\n")


if __name__ == "__main__":
    main()
