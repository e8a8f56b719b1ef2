#!/usr/bin/python3
"""Held-out recordings with silence around them, through both components, as a new user meets
them: word error rates, word times under padding, and phrases with "ноль".

Usage: silence_eval.py --build DIR [--corpus DIR] [--work DIR] [--leads 0,0.3,1,2]
  For each lead L: every held-out phrase of CORPUS/test with L s of silence before it and
  (L > 0) 0.5 s after it, recognised by platform-host with libsorvik0.so over
  models/numbers-ru-legacy (its stream pipeline) and with libsorvik1.so over models/numbers-ru
  (its default pipeline): the word error rate and the phrases that differ.
  Then every word time of the recordings with exactly 1 s before them against those without:
  the largest distance from a 1.00 s shift, and how many are more than one frame of the
  component's word times off. Then "ноль", "ноль пять" and "пять ноль" spoken by
  three espeak-ng voices.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "asr_model"))

from corpus import synthesise  # noqa: E402
from features import read_tsv, read_wav  # noqa: E402
from vad_net import write_wav  # noqa: E402

from data_root import data_path  # noqa: E402

DATA = os.environ.get("LEGACY_DATA_DIR") or data_path("legacy")
RATE = 16000
TRAIL = 0.5
# Library, model, request parameters, and the frame of its word times (the current network
# answers every third 10 ms frame).
COMPONENTS = {
    "legacy": ("lib/libsorvik0.so", "models/numbers-ru-legacy/numbers.zarc", '{"pipeline_name": "stream_pipeline"}',
               0.01),
    "current": ("lib/libsorvik1.so", "models/numbers-ru/numbers.zarc", None, 0.03),
}
ZERO_PHRASES = ["ноль", "ноль пять", "пять ноль"]
ZERO_VOICES = [("ru", 150, 50), ("ru+f3", 170, 60), ("ru+m4", 130, 40)]


def padded(samples, lead, trail):
    z = np.zeros
    return np.concatenate([z(int(round(lead * RATE)), np.int16), samples, z(int(round(trail * RATE)), np.int16)])


def recognise(build, component, paths):
    """{path: (text, [(start, end)])} of the final results."""
    lib, model, params, _ = COMPONENTS[component]
    cmd = [os.path.join(build, "bin", "platform-host"), "recognize", "--component", os.path.join(build, lib)]
    if params:
        cmd += ["--params", params]
    cmd += ["--model", os.path.join(ROOT, model)] + paths
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    results = {p: ("", []) for p in paths}
    for line in out.splitlines():
        if not line.strip():
            continue
        j = json.loads(line)
        if not j["final"] or not j["hypotheses"]:
            continue
        text, times = results[j["file"]]
        h = j["hypotheses"][0]
        results[j["file"]] = ((text + " " + h["text"]).strip(),
                              times + [(w["start"], w["end"]) for w in h["words"]])
    return results


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
    return row[len(b)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", default=os.path.join(DATA, "corpus"))
    ap.add_argument("--work")
    ap.add_argument("--leads", default="0,0.3,1,2")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = args.work or tempfile.mkdtemp(prefix="silence-eval-")
    rows = [r for r in read_tsv(os.path.join(args.corpus, "test.tsv")) if r.get("id")]
    leads = [float(v) for v in args.leads.split(",")]
    if 0.0 not in leads:
        leads.insert(0, 0.0)
    shift_key = (1.0, 0.0)
    keys = [(lead, TRAIL if lead > 0 else 0.0) for lead in leads] + [shift_key]
    files = {}
    for lead, trail in dict.fromkeys(keys):
        files[(lead, trail)] = []
        for r in rows:
            path = os.path.join(work, f"{r['id']}_{lead}_{trail}.wav")
            write_wav(path, padded(read_wav(os.path.join(args.corpus, "test", r["id"] + ".wav")), lead, trail))
            files[(lead, trail)].append(path)
    summary = {}
    for component in COMPONENTS:
        results = {key: recognise(build, component, paths) for key, paths in files.items()}
        for lead in leads:
            key = (lead, TRAIL if lead > 0 else 0.0)
            errors = words = 0
            for r, path in zip(rows, files[key]):
                ref, hyp = r["text"].split(), results[key][path][0].split()
                e = edit_distance(ref, hyp)
                if e:
                    print(f"{component} lead {lead}: {r['id']} '{' '.join(hyp)}' for '{r['text']}'")
                errors += e
                words += len(ref)
            summary[f"{component} wer lead {lead}"] = round(100.0 * errors / words, 2)
        worst, outside, compared = 0.0, 0, 0
        for plain, shifted in zip(files[(0.0, 0.0)], files[shift_key]):
            (pt, ptimes), (st, stimes) = results[(0.0, 0.0)][plain], results[shift_key][shifted]
            if pt != st or len(ptimes) != len(stimes):
                continue
            for a, b in zip(ptimes, stimes):
                for x, y in zip(a, b):
                    d = abs(y - x - 1.0)
                    worst = max(worst, d)
                    outside += d > COMPONENTS[component][3] + 1e-6
                    compared += 1
        summary[f"{component} 1 s shift: times"] = compared
        summary[f"{component} 1 s shift: largest distance from 1.00 s"] = round(worst, 4)
        summary[f"{component} 1 s shift: times more than one frame off"] = outside
    zero_paths, zero_texts = [], []
    for text in ZERO_PHRASES:
        for voice, speed, pitch in ZERO_VOICES:
            path = os.path.join(work, f"zero_{len(zero_paths)}.wav")
            synthesise({"voice": voice, "speed": speed, "pitch": pitch, "amplitude": 100, "text": text}, path)
            zero_paths.append(path)
            zero_texts.append((text, voice))
    for component in COMPONENTS:
        results = recognise(build, component, zero_paths)
        right = 0
        for path, (text, voice) in zip(zero_paths, zero_texts):
            got = results[path][0]
            right += got == text
            print(f"{component} {voice}: '{got}' for '{text}'")
        summary[f"{component} zero phrases right"] = f"{right} of {len(zero_paths)}"
    print(json.dumps(summary, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
