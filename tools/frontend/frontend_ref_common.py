"""Shared pieces of the front-end reference generators: the test signal and
the matrix file format of sonaro/frontend/tests/data.

Matrix file: little-endian int32 rows, int32 cols, then rows x cols float32.
"""
import os
import struct

import numpy as np

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                        "sonaro", "frontend", "tests", "data")


def write_matrix(name, values):
    a = np.asarray(values, dtype=np.float32)
    if a.ndim == 1:
        a = a.reshape(1, -1)
    path = os.path.join(DATA_DIR, name)
    with open(path, "wb") as f:
        f.write(struct.pack("<ii", a.shape[0], a.shape[1]))
        f.write(a.astype("<f4").tobytes())
    print("wrote", os.path.relpath(path), a.shape)


def test_signal(seconds_samples=8037, seed=20261215):
    """A voiced, speech-like signal in 16-bit PCM units: harmonics of a
    gliding pitch under a slow envelope, plus noise, rounded to integers."""
    rng = np.random.RandomState(seed)
    t = np.arange(seconds_samples) / 16000.0
    f0 = 120.0 + 40.0 * np.sin(2 * np.pi * 1.5 * t)
    phase = 2 * np.pi * np.cumsum(f0) / 16000.0
    x = np.zeros_like(t)
    for h in range(1, 25):
        x += np.sin(h * phase) / h * np.exp(-((h * 120 - 700) / 900.0) ** 2)
    envelope = 0.3 + 0.7 * np.abs(np.sin(2 * np.pi * 2.0 * t))
    x = 6000.0 * envelope * x + 300.0 * rng.randn(len(t))
    x[2000:2400] = 0.0  # a silent stretch
    return np.clip(np.round(x), -32768, 32767).astype(np.float32)
