#!/usr/bin/python3
"""Side-by-side timing of synthesis with the bundled voice (models/numbers-ru-voice): our
benchmark (kolvar/pipeline/bench/kolvar_voice.cc) and the same PyTorch modules
(tools/kolvar/tacotron2_reference.py, tools/kolvar/make_vocoder_fixtures.py's HiFiGAN) loaded
from the same files, one thread, in alternating rounds so that both see the same machine load.
For one held-out phrase: the acoustic model alone (encoding and every decoder chunk), the vocoder
alone (chunked inference over those chunks), both chained, and the first chunk (its frames
vocoded). Prints CPU milliseconds, real-time factors (CPU seconds per second of audio) and the
ratio ours / PyTorch. Without our benchmark executable it prints PyTorch's times alone.

    /usr/bin/python3 tools/bench/kolvar_voice_ref.py [path/to/bench_kolvar_voice]
"""

import json
import os
import statistics
import struct
import sys

import numpy as np
import torch

from side_by_side import ROOT, bench_executable, bench_seconds, peer_cpu_seconds

sys.path.insert(0, os.path.join(ROOT, "tools", "kolvar"))
from make_tiny_model import vocode_chunks  # noqa: E402
from make_vocoder_fixtures import HiFiGAN  # noqa: E402
from tacotron2_reference import Tacotron2  # noqa: E402

VOICE = os.path.join(ROOT, "models", "numbers-ru-voice")
PHRASE = "двести сорок шесть девятьсот шестнадцать сто восемьдесят два"
ROUNDS = 5
CASES = ["BM_VoiceAcoustic", "BM_VoiceVocoder", "BM_VoiceSentence", "BM_VoiceFirstChunk"]


def read_safetensors(path):
    data = open(path, "rb").read()
    n = struct.unpack("<Q", data[:8])[0]
    header = json.loads(data[8:8 + n])
    out = {}
    for name, t in header.items():
        if name == "__metadata__":
            continue
        if t["dtype"] != "F32":
            raise ValueError(f"{path}: {name} is {t['dtype']}, expected F32")
        begin, end = t["data_offsets"]
        raw = np.frombuffer(data[8 + n + begin:8 + n + end], dtype="<f4").reshape(t["shape"])
        out[name] = torch.from_numpy(raw.copy())
    return out


def load(component, cls):
    cfg = json.load(open(os.path.join(VOICE, component, "config.json"), encoding="utf-8"))
    module = cls(cfg)
    module.load_state_dict(read_safetensors(os.path.join(VOICE, component, "model.safetensors")))
    return cfg, module.eval()


@torch.no_grad()
def main():
    exe = bench_executable("bench_kolvar_voice", sys.argv)
    torch.set_num_threads(1)
    acoustic_cfg, acoustic = load("acoustic", Tacotron2)
    vocoder_cfg, vocoder = load("vocoder", HiFiGAN)
    index = {s: i for i, s in enumerate(acoustic_cfg["alphabet"])}
    ids = [index[c] for c in PHRASE + "." if c in index]
    hop = int(np.prod(vocoder_cfg["ups"]))
    overlap = vocoder_cfg["overlap"]

    def decode():
        state = acoustic.encode(ids, "")
        chunks = []
        while not state["finished"]:
            chunks.append(acoustic.decode_chunk(state)[0])
        return chunks

    chunks = decode()
    audio_seconds = sum(c.shape[0] for c in chunks) * hop / acoustic_cfg["sr"]

    def first_chunk():
        vocoder(acoustic.decode_chunk(acoustic.encode(ids, ""))[0])

    peer_cases = {
        "BM_VoiceAcoustic": decode,
        "BM_VoiceVocoder": lambda: vocode_chunks(vocoder, chunks, overlap, hop),
        "BM_VoiceSentence": lambda: vocode_chunks(vocoder, decode(), overlap, hop),
        "BM_VoiceFirstChunk": first_chunk,
    }
    ours = {c: [] for c in CASES}
    peer = {c: [] for c in CASES}
    for _ in range(ROUNDS):
        if exe:
            for name, seconds in bench_seconds(exe, "BM_Voice", min_time=0.5).items():
                if name in ours:
                    ours[name].append(seconds)
        for name in CASES:
            peer[name].append(peer_cpu_seconds(peer_cases[name]))
    print(f"phrase: {PHRASE!r}, {audio_seconds:.2f} s of audio, {len(chunks)} chunks "
          f"(medians of {ROUNDS} alternating rounds, CPU time, one thread)")
    for name in CASES:
        theirs = statistics.median(peer[name])
        line = f"{name:20s} PyTorch {theirs * 1e3:9.1f} ms"
        if name != "BM_VoiceFirstChunk":
            line += f" rtf {theirs / audio_seconds:6.3f}"
        if ours[name]:
            mine = statistics.median(ours[name])
            line += f"  ours {mine * 1e3:9.1f} ms"
            if name != "BM_VoiceFirstChunk":
                line += f" rtf {mine / audio_seconds:6.3f}"
            line += f"  ratio {mine / theirs:5.2f}"
        print(line)


if __name__ == "__main__":
    main()
