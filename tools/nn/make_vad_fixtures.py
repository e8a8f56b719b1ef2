#!/usr/bin/python3
"""Writes the voice-activity test networks to sonaro/nn/tests/data/.

Two one-layer linear networks over rows of three values whose output follows
the input exactly (weights 0 and 1, bias 0), so a test chooses every frame's
decision through the row it feeds:

  vad_one.numpy  3 -> 1: the output is column 0 (speech when above 0.5)
  vad_two.numpy  3 -> 2: the outputs are columns 0 and 1 (speech when the
                 second exceeds the first)

Deterministic (fixed weights, no randomness).

    /usr/bin/python3 tools/nn/make_vad_fixtures.py
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_net as nd  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "sonaro", "nn", "tests", "data")


def linear(weight):
    weight = np.asarray(weight, dtype="<f4")
    out_features, in_features = weight.shape
    return (nd.layer_line("vantor:linear", in_features, out_features) + nd.tensor_record(weight)
            + nd.tensor_record(np.zeros(out_features, dtype="<f4")))


def main():
    nd.write_description(os.path.join(OUT, "vad_one.numpy"), [linear([[1, 0, 0]])])
    nd.write_description(os.path.join(OUT, "vad_two.numpy"), [linear([[1, 0, 0], [0, 1, 0]])])


if __name__ == "__main__":
    main()
