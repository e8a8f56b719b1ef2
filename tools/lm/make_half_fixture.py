#!/usr/bin/python3
"""binary16 reference pairs from numpy's float16 conversion (round to
nearest even). Output: little-endian records {uint32 float32 bits, uint16
half bits}: first every float -> half case, then a marker record, then half
-> float cases.

    /usr/bin/python3 tools/lm/make_half_fixture.py sonaro/lm/tests/data/half_pairs.bin
"""
import struct
import sys

import numpy as np


def main():
    rng = np.random.RandomState(1215)
    edge = [0.0, -0.0, 1.0, -2.0, -7.0, 65504.0, 65519.996, 65520.0, 65536.0, 1e9, -1e9,
            2.0 ** -14, 2.0 ** -24, 2.0 ** -25, 2.0 ** -25 * 1.0000001, 3 * 2.0 ** -26, 2.0 ** -26,
            1.0 + 2.0 ** -11, 1.0 + 3 * 2.0 ** -11, 1.0 + 2.0 ** -11 + 2.0 ** -20, float("inf"), float("-inf")]
    floats = np.array(edge, dtype=np.float32)
    random_bits = rng.randint(0, 2 ** 32, size=4000, dtype=np.uint64).astype(np.uint32)
    near = rng.uniform(-70000, 70000, size=1500).astype(np.float32)
    small = (rng.uniform(-1, 1, size=1000) * 2.0 ** -13).astype(np.float32)
    floats = np.concatenate([floats, random_bits.view(np.float32), near, small])
    floats = floats[~np.isnan(floats)]
    with np.errstate(over="ignore"):
        halves = floats.astype(np.float16).view(np.uint16)
    out = bytearray()
    for f, h in zip(floats.view(np.uint32), halves):
        out += struct.pack("<IH", int(f), int(h))
    out += struct.pack("<IH", 0xFFFFFFFF, 0xFFFF)
    hbits = np.concatenate([np.arange(0, 0x400, dtype=np.uint16), np.arange(0x8000, 0x8400, dtype=np.uint16),
                            rng.randint(0, 0x10000, size=2000).astype(np.uint16),
                            np.array([0x7C00, 0xFC00, 0x7BFF, 0xFBFF, 0x3C00], dtype=np.uint16)])
    hbits = hbits[~np.isnan(hbits.view(np.float16))]
    fl = hbits.view(np.float16).astype(np.float32).view(np.uint32)
    for f, h in zip(fl, hbits):
        out += struct.pack("<IH", int(f), int(h))
    with open(sys.argv[1], "wb") as fh:
        fh.write(out)


if __name__ == "__main__":
    main()
