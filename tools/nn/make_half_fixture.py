#!/usr/bin/python3
"""Writes sonaro/nn/tests/data/float16_reference.bin from numpy's float16.

Layout (little-endian):
  65536 float32   the value of every half pattern 0x0000..0xFFFF
  31743 x 3 uint16
                  for every positive finite pattern h < 0x7BFF: the half
                  numpy rounds to for the float32 values just below, at and
                  just above the midpoint between h and h + 1

    /usr/bin/python3 tools/nn/make_half_fixture.py
"""

import os

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "sonaro", "nn", "tests", "data", "float16_reference.bin")


def main():
    halves = np.arange(65536, dtype=np.uint32).astype("<u2").view(np.float16)
    values = halves.astype("<f4")
    lower = values[:0x7BFF].astype(np.float64)
    upper = values[1:0x7C00].astype(np.float64)
    mid = ((lower + upper) / 2).astype(np.float32)  # exact: 12 significant bits
    below = np.nextafter(mid, np.float32(0))
    above = np.nextafter(mid, np.float32(np.inf))
    rounded = np.stack([below, mid, above], axis=1).astype(np.float16).view("<u2")
    with open(OUT, "wb") as f:
        f.write(values.tobytes())
        f.write(np.ascontiguousarray(rounded).tobytes())


if __name__ == "__main__":
    main()
