"""Reference timing for the front-end benchmark: torchaudio's MelSpectrogram
(the torch-style recipe's numbers) on 60 s of the same audio, one thread.
Prints the real-time factor (seconds of compute per second of audio) and,
where our benchmark executable is built, our torch-style extractor on the same
audio in alternating rounds (CPU time on both sides) with the ratio: batch in
the build the processor picks, batch in the baseline build, and streaming in
pushes of 160 samples.

Run: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/frontend_ref.py [path/to/bench_frontend_bench]
"""
import os
import struct
import sys
import time

import numpy as np
import torch
import torchaudio

from side_by_side import bench_executable, bench_seconds, ratio_text

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SIGNAL = os.path.join(ROOT, "sonaro", "frontend", "tests", "data", "torch_feat_signal.f32m")


def audio(seconds=60.0):
    with open(SIGNAL, "rb") as f:
        rows, cols = struct.unpack("<ii", f.read(8))
        one = np.frombuffer(f.read(), dtype="<f4")
    assert rows == 1 and len(one) == cols
    n = int(seconds * 16000)
    return np.resize(one, n).astype(np.float32)


def main():
    torch.set_num_threads(1)
    x = audio()
    s = x * np.float32(1.0 / 32768.0)
    y = s.copy()
    y[1:] = s[1:] - np.float32(0.97) * s[:-1]
    signal = torch.from_numpy(y).unsqueeze(0)
    mel = torchaudio.transforms.MelSpectrogram(
        sample_rate=16000, n_fft=512, win_length=410, hop_length=160, f_min=133.33334, f_max=6855.4976,
        n_mels=40, window_fn=torch.hamming_window, wkwargs={"periodic": False}, center=True,
        pad_mode="reflect", power=2.0, norm="slaney", mel_scale="slaney")
    exe = bench_executable("bench_frontend_bench", sys.argv)
    ours_names = (("batch", "BM_TorchFeatBatch"), ("batch, baseline build", "BM_TorchFeatBatchBaseline"),
                  ("streaming, pushes of 160", "BM_TorchFeatStream160"))
    times, ours = [], {name: [] for _, name in ours_names}
    with torch.no_grad():
        # The first calls run many times slower (allocator and kernel set-up)
        # and would decide the median.
        for _ in range(5):
            torch.log(mel(signal) + 5.96e-8)
        for _ in range(7):
            if exe:
                for name, seconds in bench_seconds(exe, "|".join(n + "$" for _, n in ours_names)).items():
                    ours[name].append(seconds)
            t0 = time.process_time()
            torch.log(mel(signal) + 5.96e-8)
            times.append(time.process_time() - t0)
    best, median = min(times), sorted(times)[len(times) // 2]
    print("torchaudio MelSpectrogram + log, 60 s audio, 1 thread: median %.1f ms (best %.1f ms), rtf %.5f"
          % (median * 1e3, best * 1e3, median / 60.0))
    for label, name in ours_names:
        if ours[name]:
            print("  %-26s%s" % (label, ratio_text(ours[name], times)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
