"""The two phrases of legacy_vad_speech_<rate> with 2-s pauses of faint noise
between them, long enough for the segmentation to restart its detector on
the noise floor, as 16-bit little-endian raw files with the phrase ranges.

Cut from the committed legacy_vad_speech_<rate>.s16 (made by
make_legacy_vad_speech.py), so the phrases are the same samples:

- legacy_vad_long_pauses_<rate>.s16: 2 s of noise (standard deviation 4),
  phrase 1 with 0.1 s on either side, 2 s of noise, phrase 2 likewise, 2 s
  of noise.
- legacy_vad_long_pauses_<rate>.txt: "<first> <end>" per phrase (end
  excluded), the ranges of the source file moved to their new place.

Run: /usr/bin/python3 tools/frontend/make_legacy_vad_long_pauses.py
"""
import os

import numpy as np

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sorvik0", "tests", "data")
PAUSE = 2.0
MARGIN = 0.1


def main():
    rng = np.random.RandomState(73)
    for rate in (16000, 8000):
        src = os.path.join(DATA, "legacy_vad_speech_%d" % rate)
        x = np.fromfile(src + ".s16", dtype="<i2").astype(np.float64)
        phrases = [tuple(int(v) for v in line.split()) for line in open(src + ".txt")]
        margin = int(MARGIN * rate)
        parts, ranges, at = [], [], 0
        for first, end in phrases:
            noise = 4.0 * rng.randn(int(PAUSE * rate))
            parts.append(noise)
            at += len(noise)
            piece = x[first - margin:end + margin]
            ranges.append((at + margin, at + margin + end - first))
            parts.append(piece)
            at += len(piece)
        parts.append(4.0 * rng.randn(int(PAUSE * rate)))
        y = np.clip(np.round(np.concatenate(parts)), -32768, 32767).astype("<i2")
        base = os.path.join(DATA, "legacy_vad_long_pauses_%d" % rate)
        y.tofile(base + ".s16")
        with open(base + ".txt", "w") as f:
            for a, b in ranges:
                f.write("%d %d\n" % (a, b))
        print("wrote", os.path.relpath(base), len(y), "samples, phrases at", ranges)


if __name__ == "__main__":
    main()
