#!/usr/bin/python3
"""PyTorch timings, one thread, for the shapes of the sequence-layer
benchmarks (sonaro/nn/bench/nn_recurrent.cc), each on a block of 100 frames:
a bidirectional LSTM with H = 256 and 512 (input H), a bidirectional GRU with
H = 256, and a 256-channel Conv1d of kernel 3 (padding 1).

    /usr/bin/python3 tools/bench/nn_recurrent_ref.py
"""

import torch
import torch.nn as nn

from nn_linear_ref import timed


def report(name, seconds):
    print(f"{name:32s} {seconds * 1e3:9.3f} ms  {100 / seconds:12.0f} frames/s")


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    with torch.no_grad():
        for h in (256, 512):
            lstm = nn.LSTM(h, h, batch_first=True, bidirectional=True)
            x = torch.randn(1, 100, h)
            report(f"bidirectional LSTM H={h}", timed(lambda: lstm(x)))
        gru = nn.GRU(256, 256, batch_first=True, bidirectional=True)
        x = torch.randn(1, 100, 256)
        report("bidirectional GRU H=256", timed(lambda: gru(x)))
        conv = nn.Conv1d(256, 256, 3, padding=1)
        x = torch.randn(1, 256, 100)
        report("conv1d k3 256 channels", timed(lambda: conv(x)))


if __name__ == "__main__":
    main()
