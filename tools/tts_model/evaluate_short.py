#!/usr/bin/python3
"""How many of the voice's shortest inputs the bundled recognition model hears right, by kind.

Usage: evaluate_short.py --host PATH --component PATH --voice DIR --synth PATH [--keep DIR]
       evaluate_short.py --host PATH --component PATH [--work DIR] [--keep DIR]

Every number 0-999 alone (units, teens, tens, hundreds), 200 held-out two-word texts of two
numbers and the README's digit examples (short_phrases.py) are spoken, resampled to 16 kHz with
sox and recognised through platform-host with models/numbers-ru/numbers.zarc. An item is right
when the words heard are exactly the words meant. With --voice an exported voice directory
speaks through kolvar-synth, as a user meets it; otherwise the checkpoints in WORK speak through
the PyTorch modules chained as the synthesis library chains them (digits need the normaliser,
so they are left out then). Prints the items heard wrong and the table; deterministic.
"""
import argparse
import os
import tempfile
from collections import defaultdict

import torch

import checkpoint
import evaluate
import short_phrases
from export import torch_chain
from make_vocoder_fixtures import HiFiGAN
from tacotron2_reference import Tacotron2

KINDS = ["units", "teens", "tens", "hundreds", "two words", "digits"]


def speaker(args):
    """A function (text, 22,050 Hz WAV path) that speaks; None for texts it cannot say."""
    if args.voice:
        return lambda text, path: evaluate.synthesise_with_tool(args.synth, args.voice, text, path)
    _, acoustic = checkpoint.load(args.work, "acoustic", Tacotron2)
    vocoder_cfg, vocoder = checkpoint.load(args.work, "vocoder", HiFiGAN)
    return lambda text, path: evaluate.write_wav16(path, torch_chain(acoustic, vocoder, vocoder_cfg, text))


def table(items, heard):
    right, total = defaultdict(int), defaultdict(int)
    for kind, uid, _, words in items:
        total[kind] += 1
        right[kind] += heard[uid].split() == words.split()
    lines = [f"{'kind':<10} {'items':>6} {'right':>6} {'%':>6}"]
    for kind in [k for k in KINDS if total[k]] + ["all"]:
        r = sum(right.values()) if kind == "all" else right[kind]
        t = sum(total.values()) if kind == "all" else total[kind]
        lines.append(f"{kind:<10} {t:>6} {r:>6} {100.0 * r / t:>6.1f}")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=os.environ.get("TTS_WORK_DIR") or checkpoint.data_path("tts_model"))
    ap.add_argument("--host", required=True)
    ap.add_argument("--component", required=True)
    ap.add_argument("--voice", help="score this exported voice directory through kolvar-synth")
    ap.add_argument("--synth", help="the kolvar-synth program (with --voice)")
    ap.add_argument("--keep", default=None, help="directory to keep the WAVs in")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    if args.voice and not args.synth:
        ap.error("--voice needs --synth (build-release/tools/kolvar_synth/kolvar-synth)")
    torch.set_num_threads(args.threads)
    items = short_phrases.evaluation_items()
    if not args.voice:
        items = [i for i in items if i[0] != "digits"]
    speak = speaker(args)
    tmp = args.keep or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    wavs = {}
    for _, uid, text, _ in items:
        src = os.path.join(tmp, uid + ".22k.wav")
        speak(text, src)
        wavs[uid] = os.path.join(tmp, uid + ".wav")
        evaluate.resample(src, wavs[uid])
    finals = evaluate.recognise(args.host, args.component, list(wavs.values()))
    heard = {uid: finals.get(w, "") for uid, w in wavs.items()}
    for kind, uid, text, words in items:
        if heard[uid].split() != words.split():
            print(f"ERR {kind:<9} {uid}  given: {text}  heard: {heard[uid]}")
    print(table(items, heard))


if __name__ == "__main__":
    main()
