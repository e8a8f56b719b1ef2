#!/usr/bin/python3
"""Packs the trained legacy model into a legacy model archive, with the tests' reference files.

  /usr/bin/python3 make_archive.py --build ../../build-release   # needs tools/zarc/zarc, tools/arpa2bin/arpa2bin

Archive members (models/numbers-ru-legacy/numbers.zarc):
  am.numpy         the exported network (export.py); the "dnet" processor's "name" is "am"
  numbers.gr2sym   one "letter symbol" line per upper-case Russian letter (symbols.py)
  numbers.dic      every vocabulary word spelled by its letters (the same spelling the rules give)
  numbers.lm.bin   Witten-Bell back-off trigram over the training phrases, those of
                   silence_set.py included (ARPA text with plain decimals, converted by arpa2bin)
  test.wav, test.wav.txt  the self-test's recording (a held-out utterance) and its text
  config.json      "pipeline" (FILE: the self-test's, whose "lev" counts words only in that mode)
                   and "stream_pipeline" (STREAMER), both pcm -> fbank -> cms -> dnet -> stream_dec
                   -> lev over the base component "dec" named "numbers"

Reference files for the tests (sorvik0/tests/data/numbers_legacy):
  <id>.fbank.npy   legacy_fbank.py's rows of a committed test recording (FILE mode)
  <id>.input.npy, <id>.expected.npy  export.py's normalised rows and PyTorch log-probabilities
  words.tsv        every vocabulary word with its symbol names, from symbols.py
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "asr_model"))

import legacy_fbank  # noqa: E402
import symbols  # noqa: E402
from features import read_tsv, read_wav  # noqa: E402
from make_archive import witten_bell_arpa  # noqa: E402

from data_root import data_path  # noqa: E402

DATA = os.environ.get("LEGACY_DATA_DIR") or data_path("legacy")
LM_STEM = "numbers"
NET_NAME = "am"
SELF_TEST_ID = "te00100"
REF_IDS = ("te00000", "te00020")
TEST_DIR = os.path.join(ROOT, "models", "numbers-ru", "test")  # the recordings the tests share


def config(stats):
    sub = {"am": {"type": "am_pipeline"}, "dec": {"type": "dec_pipeline"}}
    return {
        "rate": 16000,
        "time_mark": True,
        "sdk_test_wav": "test.wav",
        "sdk_test_wer": "5",
        "pipelines_for_load": "pipeline,stream_pipeline",
        "pipeline": {"mode": "FILE", **sub},
        "stream_pipeline": {"mode": "STREAMER", **sub},
        "components": {
            "base": {
                "am": {
                    "pcm": {"type": "pcm"},
                    "fbank": {"type": "fbank"},
                    "cms": {"type": "cms"},
                    "dnet": {"type": "dnet"},
                },
                # "lev" fills the word counts the self-test compares with its limit.
                "dec": {"stream_dec": {"type": "stream_dec"}, "lev": {"type": "lev"}},
                "processors": {
                    "pcm": {},
                    "fbank": {},
                    "cms": {"ff": 0, "cmn_init": stats["cmn_init"], "var_init": stats["var_init"]},
                    # "win" 0: every message is run as it arrives; the LSTMs carry their state.
                    "dnet": {"name": NET_NAME, "win": 0},
                    "stream_dec": {
                        "lmodel": LM_STEM,
                        "type": "word_lattice",
                        "beam": 25.0,
                        "max_num_toks": 1000,
                        "lm_scale": 0.5,
                        "word_pen": 0.0,
                        "unk_pen": 0.0,
                        "selfloop_pen": 0.0,
                    },
                },
            }
        },
    }


def dictionary_text(words):
    return "".join(f"{w} {' '.join(w.upper())}\n" for w in words)


def run(cmd, cwd):
    print("+", " ".join(cmd))
    subprocess.run(cmd, check=True, cwd=cwd)


def plain_decimals(arpa):
    # The legacy ARPA reader takes no exponents; the writer's %.6f never makes one.
    if "e-" in arpa.replace("\\end\\", "") or "e+" in arpa:
        sys.exit("ARPA text holds an exponent")
    return arpa


def write_refs(model_dir, refs_out, words):
    os.makedirs(refs_out, exist_ok=True)
    for uid in REF_IDS:
        rows = legacy_fbank.fbank(read_wav(os.path.join(TEST_DIR, uid + ".wav")))
        np.save(os.path.join(refs_out, uid + ".fbank.npy"), rows.astype("<f4"))
        for suffix in ("input", "expected"):
            shutil.copyfile(os.path.join(model_dir, "refs", f"{uid}.{suffix}.npy"),
                            os.path.join(refs_out, f"{uid}.{suffix}.npy"))
    with open(os.path.join(refs_out, "words.tsv"), "w", encoding="utf-8") as f:
        for w in words:
            f.write(w + "\t" + " ".join(symbols.SYMBOLS[i] for i in symbols.encode(w)) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build tree holding tools/zarc/zarc and tools/arpa2bin/arpa2bin")
    ap.add_argument("--model-dir", default=os.path.join(DATA, "model"))
    ap.add_argument("--corpus-dir", default=os.path.join(DATA, "corpus"))
    ap.add_argument("--out", default=os.path.join(ROOT, "models", "numbers-ru-legacy"))
    ap.add_argument("--refs-out", default=os.path.join(ROOT, "sorvik0", "tests", "data", "numbers_legacy"))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    zarc = os.path.join(build, "tools", "zarc", "zarc")
    arpa2bin = os.path.join(build, "tools", "arpa2bin", "arpa2bin")
    for tool in (zarc, arpa2bin):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing tool {tool}: build it first")
    for uid in REF_IDS:
        if not os.path.isfile(os.path.join(args.model_dir, "refs", uid + ".input.npy")):
            sys.exit(f"no reference for {uid}: run export.py first")

    # The phrases with "ноль" of silence_set.py are training phrases too.
    train = [r for name in ("train.tsv", "zero.tsv") for r in read_tsv(os.path.join(args.corpus_dir, name))]
    test = {r["id"]: r["text"] for r in read_tsv(os.path.join(args.corpus_dir, "test.tsv")) if r.get("id")}
    sentences = [r["text"].split() for r in train if r.get("id")]
    words = sorted({w for s in sentences for w in s})

    work = tempfile.mkdtemp(prefix="numbers-legacy-")
    members = os.path.join(work, "members")
    os.makedirs(members)
    shutil.copyfile(os.path.join(args.model_dir, "am.numpy"), os.path.join(members, NET_NAME + ".numpy"))
    with open(os.path.join(members, LM_STEM + ".gr2sym"), "w", encoding="utf-8") as f:
        f.write(symbols.gr2sym_text())
    with open(os.path.join(members, LM_STEM + ".dic"), "w", encoding="utf-8") as f:
        f.write(dictionary_text(words))
    arpa = os.path.join(work, LM_STEM + ".arpa")
    with open(arpa, "w", encoding="utf-8") as f:
        f.write(plain_decimals(witten_bell_arpa(sentences)))
    run([arpa2bin, arpa, os.path.join(members, LM_STEM + ".lm.bin")], work)
    shutil.copyfile(os.path.join(TEST_DIR, SELF_TEST_ID + ".wav"), os.path.join(members, "test.wav"))
    with open(os.path.join(members, "test.wav.txt"), "w", encoding="utf-8") as f:
        f.write(test[SELF_TEST_ID] + "\n")
    with open(os.path.join(args.model_dir, "norm_stats.json")) as f:
        stats = json.load(f)
    with open(os.path.join(members, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config(stats), f, ensure_ascii=False, indent=2)
        f.write("\n")

    os.makedirs(args.out, exist_ok=True)
    archive = os.path.join(args.out, "numbers.zarc")
    if os.path.exists(archive):
        os.remove(archive)
    run([zarc, "pack", archive] + [os.path.join(members, m) for m in sorted(os.listdir(members))], work)
    run([zarc, "list", archive], work)
    write_refs(args.model_dir, os.path.abspath(args.refs_out), words)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
