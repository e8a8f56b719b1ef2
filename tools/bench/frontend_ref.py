"""Reference timing for the front-end benchmark: torchaudio's MelSpectrogram
(the torch-style recipe's numbers) on 60 s of the same audio, one thread.
Prints the real-time factor (seconds of compute per second of audio) and,
where our benchmark executable is built, our torch-style batch extractor on the
same audio in alternating rounds (CPU time on both sides) with the ratio.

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
    times, ours = [], []
    with torch.no_grad():
        for _ in range(7):
            if exe:
                ours.extend(bench_seconds(exe, "BM_TorchFeatBatch$").values())
            t0 = time.process_time()
            torch.log(mel(signal) + 5.96e-8)
            times.append(time.process_time() - t0)
    best, median = min(times), sorted(times)[len(times) // 2]
    print("torchaudio MelSpectrogram + log, 60 s audio, 1 thread: median %.1f ms (best %.1f ms), rtf %.5f%s"
          % (median * 1e3, best * 1e3, median / 60.0, ratio_text(ours, times)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
