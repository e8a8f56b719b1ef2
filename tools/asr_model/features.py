#!/usr/bin/python3
"""Log mel features as the engine's "torch_feat" processor computes them, and global
mean/variance normalisation as its "cms" processor applies fixed statistics.

Usage: features.py [--corpus DIR] [--out DIR] [--check]
  Computes the features of DIR/train.tsv and DIR/test.tsv into OUT/train.pt and OUT/test.pt
  (unnormalised) and the training-set statistics into OUT/norm_stats.json.
  --check compares the recipe with torchaudio's MelSpectrogram on a few test files.

Recipe (16 kHz, FILE mode: the whole utterance in one final pass):
  x = int16 samples * 2^-15; pre-emphasis y[i] = x[i] - 0.97 x[i-1] with x[-1] = 0;
  reflection padding of 256 samples at both ends (the edge sample not repeated);
  frame t takes the 410 samples starting at 160 t + 51 of the padded signal (a 410-sample
  window centred in a 512-sample frame), symmetric Hamming window, 512-point FFT, power;
  40 area-normalised (Slaney) triangular filters on the Slaney mel scale between 133.33334 and
  6855.4976 Hz; value = ln(energy + 5.96e-8).
  Frames are cut while the window's end (160 t + 461) is before the padded end (L + 512), so an
  utterance of L samples gives ceil((L + 51) / 160) frames: torchaudio's 1 + L // 160, plus one
  more when L mod 160 >= 110 (the engine does not need the full 512-sample frame).
Normalisation: out = (x - mean) * float(1 / sqrt(var)) per bin, with mean and population
variance over all training frames (the "cmn_init" and "var_init" lists of the cms processor).
"""
import argparse
import json
import os
import sys
import wave

import numpy as np
import torch
import torchaudio
from data_root import data_path

RATE = 16000
N_FFT = 512
WIN = 410        # roundf(16000 * 0.025625)
HOP = 160        # roundf(16000 * 0.01)
N_MELS = 40
F_MIN = 133.33334
F_MAX = 6855.4976
PREEMPH = 0.97
LOG_GUARD = 5.96e-8

_WINDOW = torch.hamming_window(WIN, periodic=False, dtype=torch.float64).float()
_FBANK = torchaudio.functional.melscale_fbanks(
    N_FFT // 2 + 1, F_MIN, F_MAX, N_MELS, RATE, norm="slaney", mel_scale="slaney").float()


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getframerate() != RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise ValueError(f"{path}: want 16 kHz mono 16-bit")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").copy()


def scaled_preemphasised(samples):
    x = samples.astype(np.float32) * np.float32(1.0 / 32768.0)
    y = x.copy()
    y[1:] -= np.float32(PREEMPH) * x[:-1]
    return y


def frame_count(length):
    return (length + (N_FFT - WIN) // 2 + HOP) // HOP   # ceil((L + 51) / 160)


def torch_feat(samples):
    """int16 samples -> float32 tensor [frames, 40]."""
    if len(samples) <= N_FFT // 2:
        raise ValueError("utterance too short to reflect-pad")
    y = scaled_preemphasised(samples)
    padded = np.pad(y, N_FFT // 2, mode="reflect")
    n = frame_count(len(samples))
    start = (N_FFT - WIN) // 2
    idx = start + HOP * np.arange(n)[:, None] + np.arange(WIN)[None, :]
    frames = torch.from_numpy(padded[idx]) * _WINDOW
    spec = torch.fft.rfft(frames, n=N_FFT)
    power = spec.real ** 2 + spec.imag ** 2
    return torch.log(power @ _FBANK + LOG_GUARD)


def reference_torchaudio(samples):
    """The same features from torchaudio's MelSpectrogram (1 + L // 160 frames)."""
    mel = torchaudio.transforms.MelSpectrogram(
        sample_rate=RATE, n_fft=N_FFT, win_length=WIN, hop_length=HOP, f_min=F_MIN, f_max=F_MAX,
        n_mels=N_MELS, window_fn=torch.hamming_window, wkwargs={"periodic": False}, center=True,
        pad_mode="reflect", power=2.0, norm="slaney", mel_scale="slaney")
    y = torch.from_numpy(scaled_preemphasised(samples))
    return torch.log(mel(y) + LOG_GUARD).T


def inverse_deviation(var):
    # As the cms processor builds it: float(1 / sqrt(double(v))).
    return (1.0 / np.sqrt(np.asarray(var, dtype=np.float32).astype(np.float64))).astype(np.float32)


def normalise(feats, mean, var):
    m = torch.from_numpy(np.asarray(mean, dtype=np.float32))
    s = torch.from_numpy(inverse_deviation(var))
    return (feats - m) * s


def global_stats(feature_list):
    total = np.zeros(N_MELS)
    squares = np.zeros(N_MELS)
    count = 0
    for f in feature_list:
        a = f.double().numpy()
        total += a.sum(0)
        squares += (a * a).sum(0)
        count += a.shape[0]
    mean = total / count
    var = squares / count - mean * mean
    return mean.astype(np.float32), var.astype(np.float32)


def float_list_text(values):
    # %.9g round-trips float32 exactly.
    return "[" + ",".join("%.9g" % v for v in values) + "]"


def engine_fbank():
    """The filter table built the engine's way, in its float/double steps, as a [257, 40] matrix."""
    f32 = np.float32

    def mel(f):
        return 3.0 * f / 200.0 if f < 1000.0 else 15.0 + 27.0 * np.log(f / 1000.0) / np.log(6.4)

    def inverse(m):
        return 200.0 * m / 3.0 if m < 15.0 else 1000.0 * 6.4 ** ((m - 15.0) / 27.0)

    mel_lo, mel_hi = f32(mel(float(f32(F_MIN)))), f32(mel(float(f32(F_MAX))))
    step = f32((mel_hi - mel_lo) / f32(N_MELS + 1))
    bin_hz = f32(f32(RATE) / f32(N_FFT))
    table = np.zeros((N_FFT // 2 + 1, N_MELS), np.float32)
    for k in range(N_MELS):
        left, centre, right = (f32(inverse(float(f32(f32(k + i) * step + mel_lo))))
                               for i in range(3))
        first = -1
        for j in range(N_FFT // 2 + 1):
            b = f32(j) * bin_hz
            if left > b:
                continue
            if b > right or j == N_FFT // 2:
                count = j - first
                break
            if first == -1:
                first = j
        s = f32(f32(2) / (right - left))
        for j in range(count):
            f = f32(first + j) * bin_hz
            down, up = (right - f) / (right - centre), (f - left) / (centre - left)
            table[first + j, k] = s * down if down * s <= s * up else s * up
    return table


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def compute_split(corpus, name):
    rows = read_tsv(os.path.join(corpus, name + ".tsv"))
    feats, clipped = [], 0
    for r in rows:
        s = read_wav(os.path.join(corpus, name, r["id"] + ".wav"))
        clipped += int(np.sum(np.abs(s.astype(np.int32)) >= 32767))
        feats.append(torch_feat(s))
    if clipped:
        print(f"{name}: {clipped} samples at full scale", file=sys.stderr)
    return {"ids": [r["id"] for r in rows], "texts": [r["text"] for r in rows], "feats": feats}


def check(corpus):
    rows = read_tsv(os.path.join(corpus, "test.tsv"))[:20]
    worst = 0.0
    for r in rows:
        s = read_wav(os.path.join(corpus, "test", r["id"] + ".wav"))
        ours, ref = torch_feat(s), reference_torchaudio(s)
        if ours.shape[0] != frame_count(len(s)) or ref.shape[0] != 1 + len(s) // HOP:
            raise AssertionError("frame count")
        n = ref.shape[0]
        worst = max(worst, float((ours[:n] - ref).abs().max()))
    print(f"max |ours - torchaudio| over {len(rows)} files: {worst:.3g}")
    if worst > 1e-3:
        raise AssertionError("features differ from torchaudio")
    table = torch.from_numpy(engine_fbank())
    rel = float((table - _FBANK).abs().max() / _FBANK.abs().max())
    print(f"max |engine filter table - torchaudio's| / max weight: {rel:.3g}")
    if rel > 1e-4:
        raise AssertionError("filter tables differ")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", default=os.environ.get("CORPUS_DIR") or data_path("corpus"))
    ap.add_argument("--out", default=os.environ.get("FEATS_DIR") or data_path("feats"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    torch.set_num_threads(4)
    if args.check:
        check(args.corpus)
        return
    os.makedirs(args.out, exist_ok=True)
    for name in ("train", "test"):
        data = compute_split(args.corpus, name)
        torch.save(data, os.path.join(args.out, name + ".pt"))
        if name == "train":
            mean, var = global_stats(data["feats"])
            stats = {"cmn_init": float_list_text(mean), "var_init": float_list_text(var),
                     "frames": int(sum(f.shape[0] for f in data["feats"]))}
            with open(os.path.join(args.out, "norm_stats.json"), "w") as f:
                json.dump(stats, f, indent=1)
        print(f"{name}: {len(data['feats'])} utterances", file=sys.stderr)


if __name__ == "__main__":
    main()
