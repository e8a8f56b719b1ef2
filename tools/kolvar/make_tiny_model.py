#!/usr/bin/env python3
"""A complete tiny synthesis model directory with random weights, for the
pipeline tests (kolvar/pipeline/tests/data/tiny) and the demo:
root "config.json", a sentence tokenizer, a Tacotron2 acoustic model
(tacotron2_reference.py; lower-case letters, blank and ",?!+" but no full
stop; speakers "boris" (id 0) and "anna"; gate biased low so decoding runs to
its budget of 3 steps per symbol; chunks of 4 steps; 22050 Hz) and a HiFi-GAN
vocoder (make_vocoder_fixtures.py; hop 16, overlap 1).
Output sounds like noise; only the plumbing is under test.

Beside the directory, tiny_chain.safetensors: the audio of CHAIN_TEXT from
these torch modules chained by hand (sentences split as the tokenizer does,
prenet dropout off, a fixed gap of 50 ms, each decoder chunk vocoded with the
previous chunk's last frame in front and a symmetric Hann cross-fade).

Deterministic (fixed seeds). Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_tiny_model.py [output directory]
"""
import json
import os
import sys

import torch

from make_layer_fixtures import write_safetensors
from make_vocoder_fixtures import HiFiGAN
from make_vocoder_fixtures import randomize as randomize_vocoder
from tacotron2_reference import Tacotron2, randomize

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "pipeline", "tests", "data", "tiny")

ROOT = {"name": "standart", "sentence_tokenizer": "sentence_tokenizer", "acoustic": "acoustic",
        "vocoder": "vocoder"}
TOKENIZER = {"name": "sentence_tokenizer"}
ACOUSTIC = {
    "name": "acoustic", "in_dim": 6, "emb_dim": 8, "norm": "bn", "prenet_dim": 8, "attn_dim": 6,
    "local_attn_dim": 3, "local_attn_kernel_size": 5, "attn_rnn_dim": 10, "dec_rnn_dim": 10,
    "speaker_dim": 2, "speakers_map": {"anna": 1, "boris": 0}, "limit_per_symbol": 3, "chunk_size": 4,
    "alphabet": list(" abcdefghijklmnopqrstuvwxyz,?!+"),
}
VOCODER = {"name": "vocoder", "upsample_initial_channel": 8, "prenet_channels": 6, "ups": [4, 4],
           "upsample_kernel_sizes": [8, 8], "resblock_kernel_sizes": [3], "resblock_dilation_sizes": [[1, 3]],
           "lrelu_slope": 0.1, "overlap": 1}


CHAIN_TEXT = "hello, world! bye"
CHAIN_SENTENCES = ["hello, world!", "bye."]
GAP_MS = 50


def vocode_chunks(vocoder, chunks, overlap, hop):
    h = overlap * hop
    window = torch.hann_window(2 * h, periodic=False)
    out, prev_mel, tail = [], None, None
    for i, mel in enumerate(chunks):
        last = i == len(chunks) - 1
        if prev_mel is None:
            audio = vocoder(mel)[:, 0]
        else:
            audio = vocoder(torch.cat([prev_mel, mel]))[:, 0]
            audio[:h] = window[:h] * audio[:h] + window[h - 1:2 * h - 1] * tail
        if not last:
            tail = audio[-h:].clone()
            audio = audio[:-h]
            prev_mel = mel[-overlap:]
        out.append(audio)
    return torch.cat(out)


def chain(acoustic, vocoder):
    alphabet = {s: i for i, s in enumerate(ACOUSTIC["alphabet"])}
    hop = 1
    for u in VOCODER["ups"]:
        hop *= u
    pieces = []
    for k, sentence in enumerate(CHAIN_SENTENCES):
        if k:
            pieces.append(torch.zeros(22050 * GAP_MS // 1000))
        state = acoustic.encode([alphabet[c] for c in sentence if c in alphabet], "boris")
        chunks = []
        while not state["finished"]:
            chunks.append(acoustic.decode_chunk(state)[0])
        pieces.append(vocode_chunks(vocoder, chunks, VOCODER["overlap"], hop))
    return torch.cat(pieces)


def write(path, config, tensors=None):
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    if tensors is not None:
        write_safetensors(os.path.join(path, "model.safetensors"), tensors)


@torch.no_grad()
def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    acoustic = randomize(Tacotron2(ACOUSTIC), 61)
    acoustic.decoder.gate_layer.linear.bias.fill_(-30.0)
    vocoder = HiFiGAN(VOCODER)
    randomize_vocoder(vocoder, 62, 0.3)
    write(out, ROOT)
    write(os.path.join(out, "sentence_tokenizer"), TOKENIZER)
    write(os.path.join(out, "acoustic"), ACOUSTIC, {k: v.numpy() for k, v in acoustic.state_dict().items()})
    write(os.path.join(out, "vocoder"), VOCODER, {k: v.numpy() for k, v in vocoder.state_dict().items()})
    write_safetensors(os.path.join(out, "..", "tiny_chain.safetensors"),
                      {"audio": chain(acoustic, vocoder)[:, None].numpy()})


if __name__ == "__main__":
    main()
