#!/usr/bin/python3
"""Side-by-side timing of the 3 x 3 two-dimensional convolution (padding 1,
stride 1, 100 frames of 80 features, 1 -> 32 and 32 -> 32 channels): our
benchmark (sonaro/nn/bench/nn_conv2d.cc, the best instruction-set build this
CPU runs) and PyTorch's Conv2d, one thread, in alternating rounds so that both
see the same machine load. Prints the medians and their ratio (ours / PyTorch)
and both rates in GFLOP/s of the direct sum. Without our benchmark executable
it prints PyTorch's times alone.

Each of PyTorch's shapes runs in a process of its own, with a heap that keeps
freed memory: PyTorch allocates its output and scratch on every call, and where
those come fresh from the system (as they do in one process after a 1-channel
convolution) first touching their pages makes the 32-channel convolution about
ten times slower, which would flatter our ratio. Our layers keep their buffers.

    /usr/bin/python3 tools/bench/nn_conv2d_ref.py [path/to/bench_nn_conv2d]

The executable defaults to $SONARO_BENCH_DIR/bench_nn_conv2d, else
build-release/bench/bench_nn_conv2d.
"""

import os
import statistics
import subprocess
import sys
import time

import torch
import torch.nn as nn

from side_by_side import bench_executable, bench_seconds

FRAMES, FEATURES, OUT_CH = 100, 80, 32
IN_CHANNELS = (1, 32)
ROUNDS = 7


def peer_time(conv, x, min_seconds=0.3):
    """CPU seconds per call, as our benchmark reports them, so that waiting for
    a core on a loaded machine counts on neither side."""
    conv(x)
    runs, start = 0, time.process_time()
    while True:
        conv(x)
        runs += 1
        elapsed = time.process_time() - start
        if elapsed >= min_seconds:
            return elapsed / runs


def peer_worker(in_ch):
    """Answers one timing per input line for in_ch -> OUT_CH channels."""
    torch.set_num_threads(1)
    torch.manual_seed(0)
    conv = nn.Conv2d(in_ch, OUT_CH, 3, padding=1)
    x = torch.randn(1, in_ch, FRAMES, FEATURES)
    with torch.no_grad():
        peer_time(conv, x)  # warm-up
        for _ in sys.stdin:
            print(peer_time(conv, x), flush=True)


def start_peers():
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_=str(1 << 26), MALLOC_TRIM_THRESHOLD_=str(1 << 28))
    return {c: subprocess.Popen([sys.executable, __file__, "--peer", str(c)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, env=env) for c in IN_CHANNELS}


def ask_peer(worker):
    worker.stdin.write("\n")
    worker.stdin.flush()
    return float(worker.stdout.readline())


def our_times(exe):
    """Seconds per call by in_ch, of the best instruction-set build this CPU runs."""
    best = {}
    for name, seconds in bench_seconds(exe, "BM_Conv2d3x3").items():
        level, in_ch = (int(part.split(":")[1]) for part in name.split("/")[1:3])
        if in_ch not in best or level > best[in_ch][0]:
            best[in_ch] = (level, seconds)
    return {in_ch: seconds for in_ch, (_, seconds) in best.items()}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peer":
        peer_worker(int(sys.argv[2]))
        return
    exe = bench_executable("bench_nn_conv2d", sys.argv)
    workers = start_peers()
    ours = {c: [] for c in IN_CHANNELS}
    peer = {c: [] for c in IN_CHANNELS}
    for _ in range(ROUNDS):
        if exe:
            for c, seconds in our_times(exe).items():
                ours[c].append(seconds)
        for c in IN_CHANNELS:
            peer[c].append(ask_peer(workers[c]))
    for worker in workers.values():
        worker.stdin.close()
        worker.wait()
    for c in IN_CHANNELS:
        flop = 2.0 * OUT_CH * c * 9 * FEATURES * FRAMES
        theirs = statistics.median(peer[c])
        line = f"conv2d 3x3 {c:2d}->{OUT_CH} {FEATURES}x{FRAMES}: PyTorch {theirs * 1e3:7.3f} ms " \
               f"{flop / theirs / 1e9:6.1f} GFLOP/s"
        if ours[c]:
            mine = statistics.median(ours[c])
            line += f"  ours {mine * 1e3:7.3f} ms {flop / mine / 1e9:6.1f} GFLOP/s  ratio {mine / theirs:5.2f}"
        print(line + f"  (medians of {ROUNDS} alternating rounds)")


if __name__ == "__main__":
    main()
