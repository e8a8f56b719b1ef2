"""The legacy filter-bank features ("fbank" with its defaults) in vectorised numpy, for training.

FILE mode: frames at 0, 160, ... while samples remain, the last ones zero-padded (an utterance
of L samples gives ceil(L / 160) frames). Samples are the 16-bit values themselves, unscaled.
Per frame: pre-emphasis 0.97 over the frame's samples (the sample before the frame as its
predecessor, 0 before the first), the symmetric Hamming window of 410 points, a 512-point FFT
in double, power in float32, 40 triangular mel filters with corners snapped to the bin grid
(filter table of tools/frontend/make_legacy_frontend_ref.py), value ln(energy + 1).

The filter sums here are one float32 matrix product, not the sequential float32 sums of the
per-element reference; features.py --check measures the difference.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend"))

from make_legacy_frontend_ref import filter_bank, hamming, sizes  # noqa: E402

f32 = np.float32
RATE = 16000
FFT = 512
BAND = (133.33334, 6855.4976)
N_MELS = 40
WIN, HOP = sizes(RATE, 0.025625)


def filter_matrix():
    """[FFT / 2 + 1, 40] weights of the filter bank."""
    table = np.zeros((FFT // 2 + 1, N_MELS), dtype=f32)
    for i, (start, weights) in enumerate(filter_bank(RATE, FFT, BAND, N_MELS, 1.0)):
        table[start:start + len(weights), i] = weights
    return table


_WINDOW = hamming(WIN)
_TABLE = filter_matrix()


def frame_count(length):
    return (length + HOP - 1) // HOP


def fbank(samples):
    """int16 (or float) samples -> float32 [frames, 40], FILE mode."""
    x = np.asarray(samples, dtype=f32)
    n = frame_count(len(x))
    pre = x.copy()
    pre[1:] = x[1:] - f32(0.97) * x[:-1]
    pre[0] = x[0] - f32(0.97) * f32(0)
    # Zeros beyond the signal stay zero: pre-emphasis runs over the frame's samples only.
    padded = np.zeros(HOP * (n - 1) + WIN, dtype=f32)
    padded[:len(pre)] = pre
    idx = HOP * np.arange(n)[:, None] + np.arange(WIN)[None, :]
    frames = padded[idx] * _WINDOW
    spec = np.fft.rfft(frames.astype(np.float64), n=FFT)
    re, im = spec.real.astype(f32), spec.imag.astype(f32)
    power = im * im + re * re
    power[:, 0] = re[:, 0] * re[:, 0]
    energy = power @ _TABLE
    return np.log((energy + f32(1)).astype(np.float64)).astype(f32)


def streaming_frame_count(length):
    """Frames the streaming modes make: whole windows, a frame shift always left unframed."""
    if length < WIN:
        return 0
    n = 0
    pos = 0
    while length - pos > HOP and length - pos >= WIN:
        n += 1
        pos += HOP
    return n
