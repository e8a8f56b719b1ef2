#!/usr/bin/python3
"""Tacotron2 decoder step timings, PyTorch on one thread, for
kolvar/model/bench/kolvar_tacotron2.cc: the module of
tools/kolvar/tacotron2_reference.py at the default sizes with random weights,
dropout off, one step after encoding N symbols, same case names.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/kolvar_tacotron2_ref.py
    /usr/bin/python3 tools/bench/kolvar_tacotron2_ref.py --write DIR  # the C++ side's model
"""

import json
import os
import sys

import torch

from kolvar_layers_ref import timed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kolvar"))
from make_layer_fixtures import write_safetensors  # noqa: E402
from tacotron2_reference import Tacotron2, randomize  # noqa: E402

CONFIG = {"name": "acoustic", "in_dim": 80, "emb_dim": 512, "norm": "bn", "prenet_dim": 256,
          "prenet_force_dropout": False, "attn_dim": 128, "local_attn_dim": 32, "local_attn_kernel_size": 31,
          "attn_rnn_dim": 1024, "dec_rnn_dim": 1024, "speakers_map": {"a": 0},
          "alphabet": [chr(ord("a") + i) for i in range(40)]}
SYMBOLS = (16, 64, 256)


def model():
    return randomize(Tacotron2(CONFIG), 5, scale=0.05)


@torch.no_grad()
def main():
    torch.set_num_threads(1)
    m = model()
    if len(sys.argv) == 3 and sys.argv[1] == "--write":
        os.makedirs(sys.argv[2], exist_ok=True)
        with open(os.path.join(sys.argv[2], "config.json"), "w") as f:
            json.dump(CONFIG, f)
        write_safetensors(os.path.join(sys.argv[2], "model.safetensors"),
                          {k: v.numpy() for k, v in m.state_dict().items()})
        return
    for n in SYMBOLS:
        s = m.encode([i % 40 for i in range(n)], "a")
        print(f"BM_Tacotron2Step/{n:<4d} {timed(lambda: m.decoder.step(s)) * 1e3:9.3f} ms")


if __name__ == "__main__":
    main()
