#!/usr/bin/python3
"""Word error rate of the trained voice as heard by the bundled recognition model.

Usage: evaluate.py --host PATH --component PATH [--work DIR] [--corpus DIR] [--count N]
                   [--espeak] [--keep DIR]
       evaluate.py --host PATH --component PATH --voice DIR --synth PATH [--keep DIR]

Synthesises N held-out phrases (every k-th, none of the loop test's) with the checkpoints in WORK (the PyTorch modules
chained as the synthesis library chains them), resamples them to 16 kHz with sox and recognises
them through platform-host with models/numbers-ru/numbers.zarc. With --espeak the corpus's own
espeak-ng recordings of the same phrases are recognised instead: the score a perfect copy of the
voice would get. With --voice an exported voice directory (such as models/numbers-ru-voice) is
scored instead: kolvar-synth speaks the phrases of its test/phrases.tsv, which needs neither the
corpus nor the checkpoints. Prints each phrase, its hypothesis and the total.
"""
import argparse
import json
import os
import subprocess
import tempfile
import wave

import numpy as np
import torch

import checkpoint
import features
from corpus import read_split
from export import torch_chain
from make_vocoder_fixtures import HiFiGAN
from tacotron2_reference import Tacotron2
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from data_root import data_path  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MODEL = os.path.join(ROOT, "models", "numbers-ru", "numbers.zarc")


def write_wav16(path, audio):
    pcm = (np.clip(audio, -1.0, 1.0) * 32767.0).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(features.SAMPLE_RATE)
        w.writeframes(pcm.tobytes())


def resample(src, dst):
    subprocess.run(["sox", "-D", src, "-r", "16000", dst], check=True)


def edit_distance(ref, hyp):
    d = list(range(len(hyp) + 1))
    for i in range(1, len(ref) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(hyp) + 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (ref[i - 1] != hyp[j - 1]))
    return d[len(hyp)]


def recognise(host, component, wavs):
    out = subprocess.run([host, "recognize", "--component", component, "--model", MODEL, *wavs],
                         check=True, capture_output=True, text=True).stdout
    finals = {}
    for line in out.splitlines():
        r = json.loads(line)
        if r["final"]:
            finals[r["file"]] = r["hypotheses"][0]["text"] if r["hypotheses"] else ""
    return finals


def voice_phrases(voice):
    """The held-out phrases of an exported voice directory, as (id, text, None)."""
    path = os.path.join(voice, "test", "phrases.tsv")
    if not os.path.isfile(path):
        raise SystemExit(f"{path} is missing: --voice takes a voice directory with test/phrases.tsv")
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]
    return [(r["id"], r["text"], None) for r in rows]


def synthesise_with_tool(synth, voice, text, path):
    subprocess.run([synth, voice, text, path], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=os.environ.get("TTS_WORK_DIR") or data_path("tts_model"))
    ap.add_argument("--corpus", default=os.environ.get("TTS_CORPUS_DIR") or data_path("tts_corpus"))
    ap.add_argument("--host", required=True)
    ap.add_argument("--component", required=True)
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--espeak", action="store_true")
    ap.add_argument("--keep", default=None, help="directory to keep the 16 kHz WAVs in")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--voice", help="score this exported voice directory through kolvar-synth")
    ap.add_argument("--synth", help="the kolvar-synth program (with --voice)")
    args = ap.parse_args()
    if args.voice and not args.synth:
        ap.error("--voice needs --synth (build-release/tools/kolvar_synth/kolvar-synth)")
    torch.set_num_threads(args.threads)
    if args.voice:
        rows = voice_phrases(args.voice)
    else:
        rows = read_split(args.corpus, "test")
        # Every k-th from the fifth on: singles, pairs and triples, none of them a phrase of the
        # loop test (ids ending in 0), so choosing between checkpoints here does not tune on that test.
        rows = rows[5::max(1, len(rows) // args.count)][:args.count]
    if not args.espeak and not args.voice:
        _, acoustic = checkpoint.load(args.work, "acoustic", Tacotron2)
        vocoder_cfg, vocoder = checkpoint.load(args.work, "vocoder", HiFiGAN)
    tmp = args.keep or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    wavs = []
    for uid, text, path in rows:
        src = path
        if args.voice:
            src = os.path.join(tmp, uid + ".22k.wav")
            synthesise_with_tool(args.synth, args.voice, text, src)
        elif not args.espeak:
            src = os.path.join(tmp, uid + ".22k.wav")
            write_wav16(src, torch_chain(acoustic, vocoder, vocoder_cfg, text))
        dst = os.path.join(tmp, uid + ".wav")
        resample(src, dst)
        wavs.append(dst)
    finals = recognise(args.host, args.component, wavs)
    errors = total = 0
    for (uid, text, _), wav in zip(rows, wavs):
        hyp = finals.get(wav, "")
        e = edit_distance(text.split(), hyp.split())
        errors, total = errors + e, total + len(text.split())
        print(f"{'ok ' if e == 0 else 'ERR'} {uid}  said: {text}\n{' ' * len(uid)}      heard: {hyp}")
    print(f"word error rate {100.0 * errors / max(total, 1):.2f} % ({errors} errors in {total} words, "
          f"{len(rows)} phrases)")


if __name__ == "__main__":
    main()
