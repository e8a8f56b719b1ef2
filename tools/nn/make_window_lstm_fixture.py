#!/usr/bin/python3
"""Writes "window_lstm", two stacked unidirectional LSTMs 4 -> 5 -> 3, for the window tests
of the network processors of both generations: window_lstm.numpy (the description),
window_lstm.input.npy (30 frames) and window_lstm.expected.npy (PyTorch's rows of one pass
over all of them), into sonaro/nn/tests/data and sorvik0/nn/tests/data.

    OMP_NUM_THREADS=1 /usr/bin/python3 tools/nn/make_window_lstm_fixture.py
"""
import os
import sys

import numpy as np
import torch
import torch.nn as nn

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import numpy_net as nd  # noqa: E402

OUTS = [os.path.join(ROOT, "sonaro", "nn", "tests", "data"), os.path.join(ROOT, "sorvik0", "nn", "tests", "data")]


def main():
    torch.manual_seed(83)
    first = nn.LSTM(4, 5, batch_first=True)
    second = nn.LSTM(5, 3, batch_first=True)
    x = torch.randn(30, 4)
    with torch.no_grad():
        y = second(first(x.unsqueeze(0))[0])[0][0]
    for out in OUTS:
        nd.write_description(os.path.join(out, "window_lstm.numpy"), [nd.lstm_record(first), nd.lstm_record(second)])
        np.save(os.path.join(out, "window_lstm.input.npy"), x.numpy().astype("<f4"))
        np.save(os.path.join(out, "window_lstm.expected.npy"), y.numpy().astype("<f4"))


if __name__ == "__main__":
    main()
