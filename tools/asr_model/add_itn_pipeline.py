#!/usr/bin/python3
"""Adds the inverse text normalisation pipeline to the bundled model archive.

    /usr/bin/python3 add_itn_pipeline.py --build ../../build-release

Reads the members of models/numbers-ru/numbers.zarc with the build tree's zarc, adds to its
config.json the streaming pipeline "itn_pipeline" (the pipeline's acoustic model and decoder,
then the "post_proc" processor with its rule-based engine) and the numbers-to-words dictionary
that engine reads (sonaro/text/tests/data/num2words_ru.json, made by
tools/text/make_num2words_ru.py, as the member num2words_ru.json), and packs the archive again.
Every other member and every other configuration value stays as it was. Also writes
models/numbers-ru/test/transcripts_itn.tsv: the test transcripts with their number words turned
into digits by numbers_ru.words_to_digits.

make_archive.py calls add_itn() too, so a rebuilt archive has the same pipeline. Running this
script again gives the same members.

add_itn_nn() adds the pipeline "itn_nn_pipeline": the same, ending in "post_proc" with the tagging
network itn_tagger.py trains ("post_proc_nn": members itn_tagger.numpy, itn_words.bpe and
itn_digits.bpe; components "<lm>_itn"). make_archive.py packs it with those members.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from numbers_ru import words_to_digits

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ITN_PIPELINE = "itn_pipeline"
DICT_MEMBER = "num2words_ru.json"
DICT_SOURCE = os.path.join(ROOT, "sonaro", "text", "tests", "data", DICT_MEMBER)
ITN_NN_PIPELINE = "itn_nn_pipeline"
ITN_NN_SETTINGS = {"name": "itn", "nn": "itn_tagger", "in_model": "itn_words", "out_model": "itn_digits"}
ITN_NN_MEMBERS = ("itn_tagger.numpy", "itn_words.bpe", "itn_digits.bpe")


def add_pipeline(config, name, pipeline, base_entries, processors):
    """The configuration with one more pipeline: a new dict, keys in the same order, the pipeline
    (loaded last) before "components", its sub-pipelines and processor settings in "base"."""
    out = {}
    for key, value in config.items():
        if key == name:
            continue
        if key == "pipelines_for_load":
            names = [n for n in value.split(",") if n and n != name]
            value = ",".join(names + [name])
        if key == "components":
            out[name] = pipeline
            base = dict(value["base"])
            base.update(base_entries)
            base["processors"] = {**base["processors"], **processors}
            value = {**value, "base": base}
        out[key] = value
    return out


def add_itn_nn(config):
    pipeline = {"mode": "STREAMER", "am": {"type": "am_pipeline"}, "dec": {"type": "dec_pipeline"},
                "itn_nn": {"type": "dec_pipeline"}}
    return add_pipeline(config, ITN_NN_PIPELINE, pipeline, {"itn_nn": {"post_proc_nn": {"type": "post_proc"}}},
                        {"post_proc_nn": dict(ITN_NN_SETTINGS)})


def add_itn(config):
    """The configuration with the ITN pipeline: a new dict, keys in the same order, the new
    pipeline after the existing ones (root keys come first, see make_archive.config)."""
    pipeline = {"mode": "STREAMER", "am": {"type": "am_pipeline"}, "dec": {"type": "dec_pipeline"},
                "itn": {"type": "dec_pipeline"}}
    return add_pipeline(config, ITN_PIPELINE, pipeline, {"itn": {"post_proc": {"type": "post_proc"}}},
                        {"post_proc": {}, "ext_dict": {"morphems_dict": DICT_MEMBER}})


def transcripts_itn(test_dir):
    with open(os.path.join(test_dir, "transcripts.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    with open(os.path.join(test_dir, "transcripts_itn.tsv"), "w", encoding="utf-8") as f:
        for uid, text in rows:
            f.write(f"{uid}\t{words_to_digits(text)}\n")


def zarc_out(zarc, *args):
    return subprocess.run([zarc, *args], check=True, capture_output=True).stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build tree holding tools/zarc/zarc")
    ap.add_argument("--archive", default=os.path.join(ROOT, "models", "numbers-ru", "numbers.zarc"))
    args = ap.parse_args()
    zarc = os.path.join(os.path.abspath(args.build), "tools", "zarc", "zarc")
    if not os.access(zarc, os.X_OK):
        sys.exit(f"missing tool {zarc}: build it first")

    work = tempfile.mkdtemp(prefix="numbers-itn-")
    try:
        members = os.path.join(work, "members")
        os.makedirs(members)
        names = [n for n in zarc_out(zarc, "list", args.archive).decode().splitlines() if n and not n.endswith("/")]
        for name in names:
            with open(os.path.join(members, name), "wb") as f:
                f.write(zarc_out(zarc, "cat", args.archive, name))
        with open(os.path.join(members, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        with open(os.path.join(members, "config.json"), "w", encoding="utf-8") as f:
            json.dump(add_itn(config), f, ensure_ascii=False, indent=2)
            f.write("\n")
        shutil.copyfile(DICT_SOURCE, os.path.join(members, DICT_MEMBER))
        packed = os.path.join(work, "numbers.zarc")
        subprocess.run([zarc, "pack", packed] + [os.path.join(members, m) for m in sorted(os.listdir(members))],
                       check=True, cwd=work)
        shutil.copyfile(packed, args.archive)
        print(zarc_out(zarc, "list", args.archive).decode(), end="")
    finally:
        shutil.rmtree(work)
    transcripts_itn(os.path.join(os.path.dirname(os.path.abspath(args.archive)), "test"))


if __name__ == "__main__":
    main()
