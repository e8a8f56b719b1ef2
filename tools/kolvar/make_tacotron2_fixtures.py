#!/usr/bin/env python3
"""Reference data for the Tacotron2 tests (kolvar/model/tests).

Two tiny acoustic model directories with random weights, written from the
PyTorch module of tacotron2_reference.py, and the outputs of that module:
- taco_a: batch normalisation, two speakers, two frames per step, postnet,
  chunks of 3 steps and a budget of 2 steps per symbol; its gate is biased
  far below 0.5 so decoding runs to the budget. taco_a_io holds the encoder
  memory and every chunk for ids [1, 4, 2, 6] and speaker "b".
- taco_b: layer normalisation, no speakers, one frame per step, no postnet,
  default chunking; taco_b_io holds its memory and first three steps for
  [3, 0, 2].
  Beside it, weights that differ only in the gate: zero (probability exactly
  0.5), far negative (never fires) and a bias of 1e-6 (just above 0.5).
- taco_a_extra / taco_a_missing: taco_a's weights with one tensor added or
  "decoder.gate_layer.linear.bias" left out.

Deterministic (fixed seeds). Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_tacotron2_fixtures.py
"""
import json
import os

import torch

from make_layer_fixtures import write_safetensors
from tacotron2_reference import Tacotron2, randomize

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "model", "tests", "data")

CONFIG_A = {
    "name": "acoustic", "in_dim": 5, "emb_dim": 6, "norm": "bn", "prenet_dim": 7,
    "prenet_force_dropout": False, "attn_dim": 4, "local_attn_dim": 3, "local_attn_kernel_size": 5,
    "attn_rnn_dim": 8, "dec_rnn_dim": 9, "speaker_dim": 2, "speakers_map": {"b": 1, "a": 0},
    "reduction_factor": 2, "alphabet": ["_", "a", "b", "c", "d", "e", "+"], "limit_per_symbol": 2,
    "chunk_size": 3, "sr": 16000, "use_postnet": True,
}
CONFIG_B = {
    "name": "acoustic", "in_dim": 4, "emb_dim": 4, "norm": "layernorm", "prenet_dim": 6,
    "prenet_force_dropout": False, "attn_dim": 5, "local_attn_dim": 2, "local_attn_kernel_size": 3,
    "attn_rnn_dim": 6, "dec_rnn_dim": 5, "speakers_map": {"x": 0}, "alphabet": ["a", "b", "c", "d"],
}


def tensors_of(model):
    return {k: v.detach().numpy() for k, v in model.state_dict().items()}


def model_dir(name, cfg, tensors):
    path = os.path.join(OUT, name)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "config.json"), "w") as f:
        json.dump(cfg, f, indent=1)
    write_safetensors(os.path.join(path, "model.safetensors"), tensors)


@torch.no_grad()
def main():
    a = randomize(Tacotron2(CONFIG_A), 26)
    a.decoder.gate_layer.linear.bias.fill_(-50.0)
    ta = tensors_of(a)
    model_dir("taco_a", CONFIG_A, ta)
    s = a.encode([1, 4, 2, 6], "b")
    io = {"ids": torch.tensor([1.0, 4.0, 2.0, 6.0]), "memory": s["memory"]}
    n = 0
    while not s["finished"]:
        frames, gates = a.decode_chunk(s)
        io["chunk%d" % n], io["gates%d" % n] = frames, gates
        n += 1
    write_safetensors(os.path.join(OUT, "taco_a_io.safetensors"), {k: v.numpy() for k, v in io.items()})

    extra = dict(ta)
    extra["decoder.extra.weight"] = torch.ones(2).numpy()
    write_safetensors(os.path.join(OUT, "taco_a_extra.safetensors"), extra)
    missing = dict(ta)
    del missing["decoder.gate_layer.linear.bias"]
    write_safetensors(os.path.join(OUT, "taco_a_missing.safetensors"), missing)

    b = randomize(Tacotron2(CONFIG_B), 28)
    b.decoder.gate_layer.linear.bias.fill_(-3.0)
    model_dir("taco_b", CONFIG_B, tensors_of(b))
    s = b.encode([3, 0, 2], "")
    frames, gates = b.decode_chunk(s)
    write_safetensors(os.path.join(OUT, "taco_b_io.safetensors"),
                      {"memory": s["memory"].numpy(), "chunk0": frames[:3].numpy(), "gates0": gates[:3].numpy()})
    for name, bias in {"half": 0.0, "never": -50.0, "first": 1e-6}.items():
        b.decoder.gate_layer.linear.weight.zero_()
        b.decoder.gate_layer.linear.bias.fill_(bias)
        write_safetensors(os.path.join(OUT, "taco_b_gate_%s.safetensors" % name), tensors_of(b))


if __name__ == "__main__":
    main()
