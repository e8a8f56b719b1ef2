#!/usr/bin/python3
"""Side-by-side timing of the legacy generation's own layers
(sorvik0/nn/bench/legacy_nn_layers.cc, the best instruction-set build this
CPU runs) and PyTorch, one thread, in alternating rounds so that both see the
same machine load: the 3 x 3 two-dimensional convolution (padding 1, 100
frames of 80 features, 1 -> 32 and 32 -> 32 channels) and the kernel-3
one-dimensional convolution over 100 frames of 256 channels, ordinary and
depthwise. Prints the medians and their ratio (ours / PyTorch). Without our
benchmark executable it prints PyTorch's times alone.

    /usr/bin/python3 tools/bench/legacy_nn_layers_ref.py [path/to/bench_legacy_nn_layers]
"""

import statistics
import sys

import torch
import torch.nn as nn

from side_by_side import bench_executable, bench_seconds, peer_cpu_seconds, ratio_text

ROUNDS = 5


def peers():
    torch.manual_seed(0)
    cases = {}
    for in_ch in (1, 32):
        conv = nn.Conv2d(in_ch, 32, 3, padding=1)
        x = torch.randn(1, in_ch, 100, 80)
        cases[f"BM_LegacyConv2d3x3/level:L/in_ch:{in_ch}"] = (f"conv2d 3x3 {in_ch:2d}->32 80x100", conv, x)
    for depthwise in (0, 1):
        conv = nn.Conv1d(256, 256, 3, padding=1, groups=256 if depthwise else 1, bias=not depthwise)
        x = torch.randn(1, 256, 100)
        name = "depthwise" if depthwise else "ordinary"
        cases[f"BM_LegacyConv1dK3C256/level:L/depthwise:{depthwise}"] = (f"conv1d k3 256 {name:9s}", conv, x)
    return cases


def our_times(exe):
    """Seconds per call by case key (level replaced by L), best level this CPU runs."""
    best = {}
    for name, seconds in bench_seconds(exe, "BM_Legacy").items():
        parts = name.split("/")
        level = int(parts[1].split(":")[1])
        key = "/".join([parts[0], "level:L"] + parts[2:])
        if key not in best or level > best[key][0]:
            best[key] = (level, seconds)
    return {key: seconds for key, (_, seconds) in best.items()}


def main():
    torch.set_num_threads(1)
    exe = bench_executable("bench_legacy_nn_layers", sys.argv)
    cases = peers()
    ours = {key: [] for key in cases}
    theirs = {key: [] for key in cases}
    with torch.no_grad():
        for _ in range(ROUNDS):
            if exe:
                for key, seconds in our_times(exe).items():
                    if key in ours:
                        ours[key].append(seconds)
            for key, (_, conv, x) in cases.items():
                theirs[key].append(peer_cpu_seconds(lambda: conv(x), 0.3))
    for key, (label, _, _) in cases.items():
        print(f"{label}: PyTorch {statistics.median(theirs[key]) * 1e3:8.3f} ms"
              + ratio_text(ours[key], theirs[key]) + f"  (medians of {ROUNDS} alternating rounds)")


if __name__ == "__main__":
    main()
