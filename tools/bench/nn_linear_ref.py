#!/usr/bin/python3
"""PyTorch timings, one thread, for the shapes of the network runtime's
benchmarks (sonaro/nn/bench): a 512 x 512 linear layer on 100 frames, and the
5-layer context network (splice of 5 frames of 40 features, 3 x linear 512
relu, linear 256 log-softmax) on blocks of 100 frames.

    /usr/bin/python3 tools/bench/nn_linear_ref.py
"""

import time

import torch
import torch.nn as nn
import torch.nn.functional as F


def timed(fn, min_seconds=1.0):
    fn()
    runs, start = 0, time.perf_counter()
    while True:
        fn()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / runs


def splice(x, ctx_size):
    half = ctx_size // 2
    padded = F.pad(x, (0, 0, half, half))
    return torch.cat([padded[k:k + x.shape[0]] for k in range(ctx_size)], dim=1)


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    with torch.no_grad():
        linear = nn.Linear(512, 512)
        x = torch.randn(100, 512)
        t = timed(lambda: linear(x))
        print(f"linear 512x512, 100 frames: {t * 1e6:9.1f} us  {100 / t:12.0f} frames/s  "
              f"{2 * 100 * 512 * 512 / t / 1e9:6.2f} GFLOP/s")

        body = nn.Sequential(nn.Linear(200, 512), nn.ReLU(), nn.Linear(512, 512), nn.ReLU(),
                             nn.Linear(512, 512), nn.ReLU(), nn.Linear(512, 256), nn.LogSoftmax(dim=-1))
        block = torch.randn(100, 40)
        t = timed(lambda: body(splice(block, 5)))
        print(f"context network, 100 frames: {t * 1e6:9.1f} us  {100 / t:12.0f} frames/s")


if __name__ == "__main__":
    main()
