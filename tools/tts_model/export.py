#!/usr/bin/python3
"""Writes the synthesis model directory from the trained checkpoints and checks it in kolvar.

Usage: export.py [--work DIR] [--out DIR] [--synth PATH] [--threads N]

OUT (default WORK/model): root "config.json" (empty text processor chain: the alphabet is the
characters themselves), "sentence_tokenizer", "acoustic" and "vocoder", each with its
"config.json" and, for the networks, "model.safetensors" (the PyTorch state dicts unchanged).
With --synth (tools/kolvar_synth/kolvar-synth of a build), a few held-out phrases are
synthesised through the C interface and compared with the same modules chained in PyTorch:
equal length, and samples within 1e-3.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import torch

import checkpoint
import features  # noqa: F401  (puts tools/kolvar on the path)
from make_layer_fixtures import write_safetensors
from make_tiny_model import vocode_chunks
from make_vocoder_fixtures import HiFiGAN
from tacotron2_reference import Tacotron2

ROOT = {"name": "standart", "sentence_tokenizer": "sentence_tokenizer", "text_processors": [],
        "acoustic": "acoustic", "vocoder": "vocoder"}
# One phrase is one sentence; a fixed gap keeps longer texts reproducible too.
TOKENIZER = {"name": "sentence_tokenizer", "minimum_sentence_gap_ms": 200, "maximum_sentence_gap_ms": 200}
CHECK_PHRASES = ["семьсот тридцать семь", "ноль", "двести сорок три девятьсот один"]
TOLERANCE = 1e-3


def write_component(path, config, state=None):
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, indent=1, ensure_ascii=False)
    if state is not None:
        write_safetensors(os.path.join(path, "model.safetensors"),
                          {k: v.detach().contiguous().numpy() for k, v in state.items()})


@torch.no_grad()
def torch_chain(acoustic, vocoder, vocoder_cfg, text):
    cfg = acoustic.cfg
    index = {s: i for i, s in enumerate(cfg["alphabet"])}
    state = acoustic.encode([index[c] for c in text + "." if c in index], next(iter(cfg["speakers_map"])))
    chunks = []
    while not state["finished"]:
        chunks.append(acoustic.decode_chunk(state)[0])
    hop = 1
    for u in vocoder_cfg["ups"]:
        hop *= u
    return vocode_chunks(vocoder, chunks, vocoder_cfg["overlap"], hop).numpy()


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[50:54] != b"data":
        raise RuntimeError(f"{path}: not the float WAV kolvar-synth writes")
    return np.frombuffer(data[58:], dtype="<f4")


def check(out, synth, acoustic, vocoder, vocoder_cfg):
    tmp = tempfile.mkdtemp()
    try:
        for text in CHECK_PHRASES:
            wav = os.path.join(tmp, "out.wav")
            subprocess.run([synth, out, text, wav], check=True, capture_output=True)
            got, want = read_float_wav(wav), torch_chain(acoustic, vocoder, vocoder_cfg, text)
            if got.shape != want.shape:
                raise RuntimeError(f"{text!r}: kolvar gives {got.shape[0]} samples, PyTorch {want.shape[0]}")
            err = float(np.abs(got - want).max())
            if err > TOLERANCE:
                raise RuntimeError(f"{text!r}: kolvar differs from PyTorch by {err}")
            print(f"{text!r}: {got.shape[0]} samples ({got.shape[0] / features.SAMPLE_RATE:.2f} s), "
                  f"max difference {err:.2e}")
    finally:
        shutil.rmtree(tmp)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=os.environ.get("TTS_WORK_DIR", "/work/data/tts_model"))
    ap.add_argument("--out", default=None)
    ap.add_argument("--synth", default=None)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    out = args.out or os.path.join(args.work, "model")
    acoustic_cfg, acoustic = checkpoint.load(args.work, "acoustic", Tacotron2)
    vocoder_cfg, vocoder = checkpoint.load(args.work, "vocoder", HiFiGAN)
    if vocoder_cfg["prenet_channels"] != acoustic_cfg["in_dim"]:
        sys.exit("vocoder and acoustic model disagree on the mel channels")
    if os.path.exists(out):
        shutil.rmtree(out)
    write_component(out, ROOT)
    write_component(os.path.join(out, "sentence_tokenizer"), TOKENIZER)
    write_component(os.path.join(out, "acoustic"), acoustic_cfg, acoustic.state_dict())
    write_component(os.path.join(out, "vocoder"), vocoder_cfg, vocoder.state_dict())
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
    print(f"{out}: {size / 1e6:.1f} MB")
    if args.synth:
        check(out, args.synth, acoustic, vocoder, vocoder_cfg)


if __name__ == "__main__":
    main()
