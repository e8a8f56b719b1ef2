"""Reference timing for the legacy front-end benchmark on 60 s of the same
audio, one thread: the spectrum recipe of the "fft" processor in numpy (float32
where the recipe is, the FFT in numpy's own precision) and torchaudio's
MelSpectrogram with the filter-bank processor's framing, 40 mel filters and
ln(x + 1). Where our benchmark executable is built, runs our processors on
the same audio in alternating rounds (CPU time on both sides) and prints the
ratios.

Run: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/legacy_frontend_ref.py [path/to/bench_legacy_frontend_bench]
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
f32 = np.float32


def audio(seconds=60.0):
    with open(SIGNAL, "rb") as f:
        rows, cols = struct.unpack("<ii", f.read(8))
        one = np.frombuffer(f.read(), dtype="<f4")
    assert rows == 1 and len(one) == cols
    return np.resize(one, int(seconds * 16000)).astype(f32)


def numpy_spectrum(x, window=410, shift=160, fft_size=512):
    """Every frame's ln(re^2 + 1 + im^2) over all FFT bins, vectorised."""
    count = (len(x) - window) // shift + 1
    frames = np.lib.stride_tricks.sliding_window_view(x, window)[::shift][:count]
    carry = np.concatenate([[f32(0)], x[shift - 1:(count - 1) * shift:shift]]).astype(f32)
    y = np.empty_like(frames)
    y[:, 1:] = frames[:, 1:] - f32(0.97) * frames[:, :-1]
    y[:, 0] = frames[:, 0] - f32(0.97) * carry
    y *= np.hamming(window).astype(f32)
    spec = np.fft.fft(y, n=fft_size, axis=1)
    re, im = spec.real.astype(f32), spec.imag.astype(f32)
    return np.log((re * re + f32(1) + im * im).astype(np.float64)).astype(f32)


def main():
    torch.set_num_threads(1)
    x = audio()
    mel = torchaudio.transforms.MelSpectrogram(
        sample_rate=16000, n_fft=512, win_length=410, hop_length=160, f_min=133.33334, f_max=6855.4976,
        n_mels=40, window_fn=torch.hamming_window, wkwargs={"periodic": False}, center=False, power=2.0)
    signal = torch.from_numpy(x).unsqueeze(0)
    peers = {
        "numpy spectrum (512 bins)": (lambda: numpy_spectrum(x),
                                      ("BM_LegacySpectrumBatch", "BM_LegacySpectrumStream160")),
        "torchaudio MelSpectrogram + ln(x + 1)": (lambda: torch.log(mel(signal) + 1.0),
                                                  ("BM_LegacyFbankBatch", "BM_LegacyFbankStream160",
                                                   "BM_LegacyFbankVoicingStream160")),
    }
    exe = bench_executable("bench_legacy_frontend_bench", sys.argv)
    with torch.no_grad():
        for label, (fn, names) in peers.items():
            for _ in range(3):
                fn()
            times, ours = [], {n: [] for n in names}
            for _ in range(5):
                if exe:
                    for name, seconds in bench_seconds(exe, "|".join(n + "$" for n in names)).items():
                        ours[name].append(seconds)
                t0 = time.process_time()
                fn()
                times.append(time.process_time() - t0)
            median = sorted(times)[len(times) // 2]
            print("%s, 60 s audio, 1 thread: median %.1f ms, rtf %.5f" % (label, median * 1e3, median / 60.0))
            for name in names:
                if ours[name]:
                    print("  %-32s%s" % (name, ratio_text(ours[name], times)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
