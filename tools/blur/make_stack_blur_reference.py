"""Reference stack blurs for the blur library's tests, by direct weighted sums.

  /usr/bin/python3 tools/blur/make_stack_blur_reference.py blur/tests/data/stack_blur.bin

Definition: per axis (rows first, then columns), radius r = ksize // 2,
weight r + 1 - |d| for offsets |d| <= r, edge samples replicated, the sum
divided by (r + 1)^2 and rounded half up to 8 bits after each axis.
File: per case int32 ksize_x, ksize_y, height, width, then the input and the
expected output (height * width * 3 bytes each). Fixed seed.
"""
import struct
import sys

import numpy as np


def blur_axis(img, k, axis):
    r = k // 2
    if r == 0:
        return img
    pad = [(0, 0)] * img.ndim
    pad[axis] = (r, r)
    ext = np.pad(img.astype(np.int64), pad, mode="edge")
    n = img.shape[axis]
    acc = np.zeros(img.shape, dtype=np.int64)
    for d in range(-r, r + 1):
        acc += (r + 1 - abs(d)) * np.take(ext, np.arange(n) + r + d, axis=axis)
    div = (r + 1) ** 2
    return ((acc + div // 2) // div).astype(np.uint8)


def main():
    rng = np.random.default_rng(35)
    # The last two are many times taller than their kernels: far more rows
    # than the column pass needs at once.
    cases = [(81, 81, 23, 37), (3, 5, 9, 11), (1, 7, 8, 6), (9, 1, 6, 13), (81, 81, 40, 60), (509, 509, 7, 9),
             (5, 7, 150, 20), (81, 81, 200, 16)]
    with open(sys.argv[1], "wb") as f:
        for kx, ky, h, w in cases:
            img = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
            if (h, w) == (40, 60):  # smooth content with an edge, like a frame
                yy, xx = np.mgrid[0:h, 0:w]
                img = ((xx * 2 + yy) % 256).astype(np.uint8)[:, :, None].repeat(3, axis=2)
                img[:, w // 2:, 1] = 250
            out = blur_axis(blur_axis(img, kx, 1), ky, 0)
            f.write(struct.pack("<4i", kx, ky, h, w))
            f.write(img.tobytes())
            f.write(out.tobytes())


if __name__ == "__main__":
    main()
