#!/usr/bin/python3
"""Trains the neural voice-activity network of the bundled model.

    OMP_NUM_THREADS=2 /usr/bin/python3 vad_net.py --build ../../build-release [--out DIR]

The "vad_nn" processor runs a network on every feature row ("torch_feat" then "cms", as the
acoustic network sees them), one row at a time with its recurrent state kept, and takes a row
for speech when the second output exceeds the first; a window of these decisions opens and
closes the utterances. The network: Linear(40 -> 32) + ReLU -> LSTM(32 -> 32) -> Linear(32 -> 2)
+ softmax (the engine runs log-softmax; the decision is the same).

Training data, all deterministic (fixed seeds, sox -R):
- speech: every 16th utterance of the recognition corpus's training set (corpus.py's plan and
  renditions; read from $CORPUS_DIR/train when it is there, else synthesised the same way);
- backgrounds made with sox: silence, white, pink and brown noise ("hiss") and mains hum
  (50 Hz + 150 Hz, 60 Hz + 180 Hz), peaks at -60, -50, -40 and -30 dBFS;
- 1200 streams of about 10 s: pauses of 0.2 to 2.5 s and two to four utterances at -6 to +3 dB,
  on a background that fills the pauses and, in half the streams, also runs under the speech.
Labels: a frame is speech when the clean utterance's energy over the frame's 410-sample window
is within 30 dB of that utterance's loudest frame, widened by 3 frames on each side.

Writes DIR/vad.numpy (DIR: --out, default ~/.cache/sonaro/data/vad; make_archive.py packs it) and, for
the end-to-end test, models/numbers-ru/noise/hiss.wav and hum.wav: 2 s of pink noise
and of 50 + 150 Hz hum, peaks at -35 dBFS, cut from a part of sox's output the training never
used. Training takes about 5 CPU-minutes on two threads.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import torch

import corpus
import features

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
import numpy_net as nd  # noqa: E402
from data_root import data_root  # noqa: E402

DATA = data_root()
RATE = 16000
SPEECH_STEP = 16
NOISE_SECONDS = 30           # training uses the first 20 s of each, the test noise 25..27 s
LEVELS_DB = (-60, -50, -40, -30)
NOISES = {"white": ["whitenoise"], "pink": ["pinknoise"], "brown": ["brownnoise"],
          "hum50": ["sine", "50", "sine", "150"], "hum60": ["sine", "60", "sine", "180"]}
STREAMS = 1200
HELD_OUT_STREAMS = 100
CROP = 600                   # frames per training sequence
EPOCHS = 8
BATCH = 32
HIDDEN = 32
SEED = 2105
MEMBER = "vad"
NOISE_DIR = os.path.join(ROOT, "models", "numbers-ru", "noise")


# ---------------------------------------------------------------- audio


def sox_noise(path, kind, level_db, seconds):
    channels = len(NOISES[kind]) // 2 if kind.startswith("hum") else 1
    cmd = ["sox", "-R", "-n", "-r", str(RATE), "-c", str(channels), "-b", "16", "-e", "signed-integer",
           "-D", "-t", "wav", "-", "synth", str(seconds)] + NOISES[kind]
    raw = subprocess.run(cmd, check=True, capture_output=True).stdout
    # Mixed to one channel, then its peak set to the level.
    subprocess.run(["sox", "-D", "-t", "wav", "-", "-c", "1", path, "gain", "-n", str(level_db)],
                   input=raw, check=True, capture_output=True)
    return features.read_wav(path)


def noise_bank(work):
    bank = {}
    for kind in NOISES:
        for level in LEVELS_DB:
            bank[(kind, level)] = sox_noise(os.path.join(work, f"{kind}{level}.wav"), kind, level,
                                            NOISE_SECONDS)[:20 * RATE]
    return bank


def test_noises():
    for name, kind, level in (("hiss.wav", "pink", -35), ("hum.wav", "hum50", -35)):
        with tempfile.TemporaryDirectory() as work:
            full = sox_noise(os.path.join(work, "n.wav"), kind, level, NOISE_SECONDS)
        write_wav(os.path.join(NOISE_DIR, name), full[25 * RATE:27 * RATE])


def write_wav(path, samples):
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())


def speech_rows():
    rng = random.Random(corpus.SEED)
    train, _ = corpus.plan(rng)
    return corpus.renditions(rng, train, "tr")[::SPEECH_STEP]


def speech_set(rows, corpus_dir, work, jobs=2):
    def one(row):
        path = os.path.join(corpus_dir, "train", row["id"] + ".wav")
        if not os.path.isfile(path):
            path = os.path.join(work, row["id"] + ".wav")
            if not os.path.isfile(path):
                corpus.synthesise(row, path + ".tmp.wav")
                os.replace(path + ".tmp.wav", path)
        return features.read_wav(path)

    os.makedirs(work, exist_ok=True)
    with ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(one, rows))


# ---------------------------------------------------------------- streams and labels


def frame_energy(x, frames):
    """Energy over each frame's 410-sample window, centred at 160 t (the features' frames)."""
    power = np.concatenate([[0.0], np.cumsum(x.astype(np.float64) ** 2)])
    centre = features.HOP * np.arange(frames)
    lo = np.clip(centre - features.WIN // 2, 0, len(x))
    hi = np.clip(centre + features.WIN // 2, 0, len(x))
    return power[hi] - power[lo]


def speech_labels(utterance, frames, dilate=3):
    e = frame_energy(utterance, frames)
    voiced = e >= e.max() * 10 ** (-30 / 10) if e.max() > 0 else np.zeros(frames, bool)
    out = voiced.copy()
    for k in range(1, dilate + 1):
        out[k:] |= voiced[:-k]
        out[:-k] |= voiced[k:]
    return out


def make_stream(rng, speech, bank):
    background = None if rng.random() < 0.2 else bank[(rng.choice(list(NOISES)), rng.choice(LEVELS_DB))]
    under_speech = rng.random() < 0.5
    parts, spans = [], []
    at = 0
    for k in range(rng.randint(2, 4)):
        pause = int(rng.uniform(0.2, 2.5) * RATE)
        parts.append(np.zeros(pause))
        at += pause
        u = speech[rng.randrange(len(speech))].astype(np.float64) * 10 ** (rng.uniform(-6, 3) / 20)
        parts.append(u)
        spans.append((at, u))
        at += len(u)
    tail = int(rng.uniform(0.2, 2.5) * RATE)
    parts.append(np.zeros(tail))
    clean = np.concatenate(parts)
    frames = features.frame_count(len(clean))
    labels = np.zeros(frames, bool)
    mixed = clean.copy()
    if background is not None:
        start = rng.randrange(len(background) - len(clean)) if len(background) > len(clean) else 0
        noise = np.resize(background[start:], len(clean)).astype(np.float64)
        if not under_speech:
            for s, u in spans:
                noise[s:s + len(u)] = 0
        mixed += noise
    for s, u in spans:
        f0 = s // features.HOP
        n = features.frame_count(len(u))
        lab = speech_labels(u, n)
        end = min(frames, f0 + n)
        labels[f0:end] |= lab[:end - f0]
    samples = np.clip(np.round(mixed), -32768, 32767).astype(np.int16)
    return samples, labels


def stream_features(samples, mean, var):
    return features.normalise(features.torch_feat(samples), mean, var).float()


# ---------------------------------------------------------------- network


class Vad(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.inp = torch.nn.Linear(features.N_MELS, HIDDEN)
        self.lstm = torch.nn.LSTM(HIDDEN, HIDDEN, batch_first=True)
        self.out = torch.nn.Linear(HIDDEN, 2)

    def forward(self, x):
        return self.out(self.lstm(torch.relu(self.inp(x)))[0])


def crops(rng, data):
    out = []
    for feats, labels in data:
        n = feats.shape[0]
        start = rng.randrange(max(1, n - CROP + 1))
        out.append((feats[start:start + CROP], labels[start:start + CROP]))
    return out


def train(data):
    torch.manual_seed(SEED)
    net = Vad()
    opt = torch.optim.Adam(net.parameters(), lr=3e-3)
    rng = random.Random(SEED)
    for epoch in range(EPOCHS):
        order = crops(rng, data)
        rng.shuffle(order)
        total, count = 0.0, 0
        for b in range(0, len(order), BATCH):
            batch = order[b:b + BATCH]
            length = min(f.shape[0] for f, _ in batch)
            x = torch.stack([f[:length] for f, _ in batch])
            y = torch.stack([torch.from_numpy(l[:length].astype(np.int64)) for _, l in batch])
            opt.zero_grad()
            loss = torch.nn.functional.cross_entropy(net(x).reshape(-1, 2), y.reshape(-1))
            loss.backward()
            opt.step()
            total += loss.item()
            count += 1
        for g in opt.param_groups:
            g["lr"] *= 0.7
        print("epoch %d loss %.4f" % (epoch + 1, total / count), flush=True)
    return net


def frame_accuracy(net, data):
    right = total = false_speech = silence = 0
    with torch.no_grad():
        for feats, labels in data:
            got = net(feats[None])[0].argmax(-1).numpy().astype(bool)
            right += int((got == labels).sum())
            total += len(labels)
            false_speech += int((got & ~labels).sum())
            silence += int((~labels).sum())
    return right / total, false_speech / max(1, silence)


def cms_stats(zarc, archive):
    text = subprocess.run([zarc, "cat", archive, "config.json"], check=True, capture_output=True).stdout
    cms = json.loads(text)["components"]["base"]["processors"]["cms"]
    parse = lambda s: np.array([float(v) for v in s.strip("[]").split(",")], dtype=np.float32)  # noqa: E731
    return parse(cms["cmn_init"]), parse(cms["var_init"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build tree holding tools/zarc/zarc")
    ap.add_argument("--out", default=os.environ.get("VAD_DIR", os.path.join(DATA, "vad")))
    ap.add_argument("--corpus-dir", default=os.environ.get("CORPUS_DIR", os.path.join(DATA, "corpus")))
    ap.add_argument("--archive", default=os.path.join(ROOT, "models", "numbers-ru", "numbers.zarc"))
    args = ap.parse_args()
    torch.set_num_threads(2)
    began = time.process_time()
    zarc = os.path.join(os.path.abspath(args.build), "tools", "zarc", "zarc")
    mean, var = cms_stats(zarc, args.archive)

    speech = speech_set(speech_rows(), args.corpus_dir, os.path.join(args.out, "speech"))
    with tempfile.TemporaryDirectory() as work:
        bank = noise_bank(work)
    rng = random.Random(SEED)
    data = []
    for _ in range(STREAMS + HELD_OUT_STREAMS):
        samples, labels = make_stream(rng, speech, bank)
        data.append((stream_features(samples, mean, var), labels))
    print("%d streams, %.2f h, %.1f %% speech frames" % (
        len(data), sum(len(l) for _, l in data) / 360000.0,
        100.0 * sum(l.sum() for _, l in data) / sum(len(l) for _, l in data)), flush=True)

    net = train(data[:STREAMS])
    accuracy, false_speech = frame_accuracy(net, data[STREAMS:])
    print("held-out streams: frame accuracy %.4f, non-speech frames taken for speech %.4f"
          % (accuracy, false_speech))
    os.makedirs(args.out, exist_ok=True)
    nd.write_description(os.path.join(args.out, MEMBER + ".numpy"),
                         [nd.linear_record(net.inp, "relu"), nd.lstm_record(net.lstm),
                          nd.linear_record(net.out, "softmax")])
    test_noises()
    print("%d parameters, %.1f CPU-seconds" % (sum(p.numel() for p in net.parameters()),
                                              time.process_time() - began))


if __name__ == "__main__":
    main()
