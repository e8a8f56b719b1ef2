"""Reference rows of the legacy spectrum ("fft") and filter-bank ("fbank")
processors, transcribed here from their description with numpy: the FFT in
double, everything the recipe does in float32 emulated in float32, on the
signal of torch_feat_signal.f32m (16 kHz; every second sample for 8 kHz).

- legacy_fft_<case>.f32m: every row of one pass over the signal.
- legacy_fbank_<case>.f32m: every row of one pass in FILE mode (the last
  frames zero-padded to the end of the signal). A filter whose three corners
  meet on one bin gets its right corner 1 Hz past its widened centre, so its
  weights are numbers (its value is 0).

Run: /usr/bin/python3 tools/frontend/make_legacy_frontend_ref.py
"""
import os

import numpy as np

from frontend_ref_common import test_signal, write_matrix

f32 = np.float32
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sorvik0", "tests", "data")


def sizes(rate, window_len):
    return int(np.trunc(f32(rate) * f32(window_len))), int(np.trunc(f32(rate) * f32(0.01)))


def hamming(n):
    i = np.arange(n, dtype=np.float64)
    return (0.54 - 0.46 * np.cos(6.283185307179586 * i / (n - 1))).astype(f32)


def frame_spectrum(samples, count, carry, shift, win, fft_size):
    """Pre-emphasis over `count` samples, window, FFT; the transform (double)
    and the carry of the next frame."""
    buf = np.zeros(fft_size, dtype=f32)
    buf[:count] = samples[:count]
    next_carry = buf[shift - 1] if shift - 1 < fft_size else f32(0)
    y = buf.copy()
    y[1:count] = buf[1:count] - f32(0.97) * buf[:count - 1]
    y[0] = buf[0] - f32(0.97) * f32(carry)
    y[:len(win)] *= win
    return np.fft.fft(y.astype(np.float64)), y, next_carry


def fft_ref(x, rate=16000, window_len=0.025625, fft_size=512):
    W, S = sizes(rate, window_len)
    win = hamming(W)
    rows, pos, carry = [], 0, f32(0)
    while len(x) - pos >= W:
        spec, _, carry = frame_spectrum(x[pos:pos + W], W, carry, S, win, fft_size)
        re, im = spec.real.astype(f32), spec.imag.astype(f32)
        p = (re * re + f32(1)) + im * im
        p[0] = re[0] * re[0] + f32(1)
        rows.append(np.log(p.astype(np.float64)).astype(f32))
        pos = min(len(x), pos + S)
    return np.array(rows)


def mel(hz, alpha):
    return f32(2595.0 * np.log10(1.0 + float(f32(f32(hz) / f32(alpha))) / 700.0))


def filter_bank(rate, fft_size, band, n, alpha):
    """(first bin, weights) per filter, as the description builds them."""
    lo, hi = mel(band[0], alpha), mel(band[1], alpha)
    step = f32((hi - lo) / f32(n + 1))
    b = f32(f32(rate) / f32(fft_size))
    half = fft_size // 2
    filters = []
    for i in range(n):
        c = []
        for k in range(3):
            m = f32(f32(i + k) * step + lo)
            hz = f32((10.0 ** (float(m) / 2595.0) - 1.0) * 700.0 * float(alpha))
            c.append(f32(f32(np.trunc(float(f32(hz / b)) + 0.5)) * b))
        left, centre, right = c
        start, count = None, 0
        for j in range(half + 1):
            fj = f32(f32(j) * b)
            if fj < left:
                continue
            if fj > right or j == half:
                count = 0 if start is None else j - start
                break
            if start is None:
                start = j
        if start is None:
            start = half
        if centre == left:
            centre = f32(centre + f32(1))
        if right <= centre:  # also when all three corners met: no 0 / 0 weights
            right = f32(centre + f32(1))
        A = f32(f32(2) / f32(right - left))
        weights = []
        for j in range(count):
            f = f32(f32(start + j) * b)
            rising = f32(f32(f32(f - left) / f32(centre - left)) * A)
            falling = f32(f32(f32(right - f) / f32(right - centre)) * A)
            weights.append(falling if falling <= rising else rising)
        filters.append((start, np.array(weights, dtype=f32)))
    return filters


def voicing(y, rate, pitch):
    N = len(y)
    lo, hi = pitch
    z = y.astype(np.float64)
    e = (z * z).sum() / N
    if e <= 0:
        return 0.0
    best = 0.0
    for j in range(rate // hi, rate // lo):
        c = (z[:N - j] * z[j:]).sum() / (N - j) / e
        if c > best:
            best = c
    return best


def fbank_ref(x, rate=16000, window_len=0.025625, fft_size=512, band=(133.33334, 6855.4976), nflt=40,
              pitch=(0, 400), alpha=1.0):
    W, S = sizes(rate, window_len)
    win = hamming(W)
    pitch_lo = max(pitch[0], int(2.0 / float(f32(window_len)))) if pitch[0] > 0 else 0
    bank = filter_bank(rate, fft_size, band, nflt, alpha)
    rows, pos, carry = [], 0, f32(0)
    while len(x) - pos > 0:
        count = min(W, len(x) - pos)
        spec, y, carry = frame_spectrum(x[pos:pos + count], count, carry, S, win, fft_size)
        re, im = spec.real.astype(f32), spec.imag.astype(f32)
        p = im * im + re * re
        p[0] = re[0] * re[0]
        row = np.zeros(nflt, dtype=f32)
        for i, (start, w) in enumerate(bank):
            e = f32(0)
            for k in range(len(w)):
                e = f32(e + f32(p[start + k] * w[k]))
            row[i] = f32(np.log(float(f32(e + f32(1)))))
        if pitch_lo > 0:
            row[-1] = voicing(y, rate, (pitch_lo, pitch[1]))
        rows.append(row)
        pos = min(len(x), pos + S)
    return np.array(rows)


def main():
    x = test_signal()
    x8 = x[::2].copy()
    out = lambda name: os.path.abspath(os.path.join(OUT, name))
    write_matrix(out("legacy_fft_16k.f32m"), fft_ref(x))
    write_matrix(out("legacy_fft_8k.f32m"), fft_ref(x8, rate=8000, fft_size=256))
    write_matrix(out("legacy_fbank_default.f32m"), fbank_ref(x))
    write_matrix(out("legacy_fbank_voicing.f32m"), fbank_ref(x, pitch=(60, 400)))
    write_matrix(out("legacy_fbank_warp_8k.f32m"),
                 fbank_ref(x8, rate=8000, fft_size=256, band=(60.0, 3800.0), nflt=23, alpha=0.9))
    # Corners closer than a bin: filters whose centre meets a corner.
    write_matrix(out("legacy_fbank_narrow.f32m"), fbank_ref(x, band=(100.0, 600.0), nflt=30))


if __name__ == "__main__":
    main()
