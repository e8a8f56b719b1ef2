"""Speech with silences for the legacy voice activity and segmentation tests:
two Russian phrases spoken by espeak-ng, resampled by sox to 16000 and 8000 Hz,
laid between stretches of faint noise, as 16-bit little-endian raw files, with
the sample ranges where the phrases are.

- legacy_vad_speech_<rate>.s16: the samples.
- legacy_vad_speech_<rate>.txt: one line per phrase, "<first> <end>" (end
  excluded), the phrase's own silence trimmed (samples above 1 % of its peak).

Run: /usr/bin/python3 tools/frontend/make_legacy_vad_speech.py
"""
import os
import subprocess
import tempfile

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sorvik0", "tests", "data")
PHRASES = ["триста сорок пять", "двести двенадцать"]
GAPS = [0.9, 1.3, 1.0]  # seconds of noise before, between and after the phrases


def speak(text, rate, tmp):
    wav = os.path.join(tmp, "say.wav")
    raw = os.path.join(tmp, "say.raw")
    subprocess.run(["espeak-ng", "-v", "ru", "-s", "150", "-w", wav, text], check=True)
    subprocess.run(["sox", wav, "-r", str(rate), "-e", "signed-integer", "-b", "16", "-c", "1", "-t", "raw", raw],
                   check=True)
    return np.fromfile(raw, dtype="<i2").astype(np.float64)


def main():
    rng = np.random.RandomState(47)
    with tempfile.TemporaryDirectory() as tmp:
        for rate in (16000, 8000):
            parts, ranges, at = [], [], 0
            for i, gap in enumerate(GAPS):
                noise = 4.0 * rng.randn(int(gap * rate))
                parts.append(noise)
                at += len(noise)
                if i == len(PHRASES):
                    break
                voice = speak(PHRASES[i], rate, tmp)
                loud = np.nonzero(np.abs(voice) > 0.01 * np.abs(voice).max())[0]
                ranges.append((at + loud[0], at + loud[-1] + 1))
                parts.append(voice + 4.0 * rng.randn(len(voice)))
                at += len(voice)
            x = np.clip(np.round(np.concatenate(parts)), -32768, 32767).astype("<i2")
            base = os.path.join(OUT, "legacy_vad_speech_%d" % rate)
            x.tofile(base + ".s16")
            with open(base + ".txt", "w") as f:
                for a, b in ranges:
                    f.write("%d %d\n" % (a, b))
            print("wrote", os.path.relpath(base), len(x), "samples, phrases at", ranges)


if __name__ == "__main__":
    main()
