#!/usr/bin/env python3
"""A tiny normaliser model for the text processor tests
(kolvar/nlp_models/tests/data/normalizer): "x" is a word, "2" a cardinal spoken
"two", tokens are separated by single blanks.

The grammars are written in OpenFst's text format with byte labels and
compiled with fstcompile (Debian's libfst-tools). Deterministic.
Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_normalize_processor_fixture.py
"""
import os
import subprocess

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "nlp_models", "tests", "data", "normalizer")


class TextFst:
    def __init__(self):
        self.lines = []
        self.states = 2  # 0 is the start, 1 the end of a token

    def path(self, src, dst, read, write):
        """A path from src to dst reading the bytes `read` and writing `write`."""
        read, write = read.encode(), write.encode()
        n = max(len(read), len(write), 1)
        state = src
        for i in range(n):
            nxt = dst if i == n - 1 else self.new_state()
            ilabel = read[i] if i < len(read) else 0
            olabel = write[i] if i < len(write) else 0
            self.lines.append(f"{state} {nxt} {ilabel} {olabel}")
            state = nxt

    def new_state(self):
        self.states += 1
        return self.states - 1

    def compile(self, name):
        text = "\n".join(self.lines + ["1"]) + "\n"
        subprocess.run(["fstcompile", "-", os.path.join(OUT, name)], input=text.encode(), check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    tokens = {"x": ('tokens { name: "x" }', "x"), "2": ('tokens { cardinal { integer: "2" } }', "two")}
    tagger, verbalizer = TextFst(), TextFst()
    for written, (tagged, spoken) in tokens.items():
        tagger.path(0, 1, written, tagged)
        verbalizer.path(0, 1, tagged, spoken)
    tagger.path(1, 0, " ", " ")
    tagger.compile("tokenize_and_classify.fst")
    verbalizer.compile("verbalize.fst")
    with open(os.path.join(OUT, "processor_config.json"), "w") as f:
        f.write('{"name": "NormalizeProcessor"}\n')


if __name__ == "__main__":
    main()
