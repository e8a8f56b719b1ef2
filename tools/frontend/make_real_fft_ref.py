"""Reference power spectra for the torch-style extractor's real-input FFT:
numpy's rfft in double precision of random frames, |X[k]|^2 for k < M / 2.
Writes real_fft_<M>.f32m for M = 2 .. 1024: row 2f holds frame f, row 2f + 1
its power spectrum (zero-padded to M columns). Sizes added later come last, so
the earlier files keep their frames.
Run: /usr/bin/python3 tools/frontend/make_real_fft_ref.py
"""
import numpy as np

from frontend_ref_common import write_matrix


def main():
    rng = np.random.RandomState(38)
    for size in (2, 4, 8, 16, 512, 32, 64, 128, 256, 1024):
        rows = []
        for scale in (1.0, 1e-3, 30.0):
            frame = (rng.randn(size) * scale).astype(np.float32)
            power = np.abs(np.fft.rfft(frame.astype(np.float64))[: size // 2]) ** 2
            rows.append(frame)
            rows.append(np.concatenate([power, np.zeros(size - size // 2)]))
        write_matrix("real_fft_%d.f32m" % size, np.array(rows))


if __name__ == "__main__":
    main()
