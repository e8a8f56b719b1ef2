"""Log-mel frames shared by the acoustic model and the vocoder, and the cached corpus features.

Frames: magnitude STFT (Hann 1024, hop 256, centred, reflect padding) through 80 Slaney mel
filters of 0..8000 Hz, natural log of max(x, 1e-5), so silence sits at the decoder's start frame
-11.51. An utterance of L samples gives 1 + L // 256 frames; the vocoder turns T frames into
T * 256 samples.

Every espeak-ng recording ends in about 0.4 s (35 frames) of silence, whatever its length. Over a
lone number that is half the utterance, and the guided attention, a diagonal over all frames, then
teaches the decoder to spend the last symbols on silence: short inputs came out cut off. The
cached utterances keep TAIL_FRAMES of it, so the diagonal spans the speech for every length.
"""
import os
import sys
import wave

import numpy as np
import torch
import torchaudio

# The reference modules kolvar is checked against.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kolvar"))

SAMPLE_RATE = 22050
N_FFT = 1024
HOP = 256
N_MELS = 80
F_MAX = 8000.0
LOG_FLOOR = 1e-5
TAIL_FRAMES = 10        # silence kept after the last voiced frame (0.12 s)
VOICED = -10.5          # mean log mel above which a frame holds speech (silence is -11.51)

_MEL = torchaudio.transforms.MelSpectrogram(
    sample_rate=SAMPLE_RATE, n_fft=N_FFT, win_length=N_FFT, hop_length=HOP, f_min=0.0, f_max=F_MAX,
    n_mels=N_MELS, window_fn=torch.hann_window, power=1.0, center=True, pad_mode="reflect",
    norm="slaney", mel_scale="slaney")


def log_mel(audio):
    """[..., L] float audio -> [..., 1 + L // HOP, N_MELS]."""
    return torch.log(torch.clamp(_MEL(audio), min=LOG_FLOOR)).transpose(-1, -2)


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getframerate() != SAMPLE_RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise RuntimeError(f"{path}: not {SAMPLE_RATE} Hz mono 16-bit")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return torch.from_numpy(data.astype(np.float32) / 32768.0)


def trim_tail(audio):
    """audio cut TAIL_FRAMES frames after its last voiced frame (unchanged when shorter)."""
    voiced = (log_mel(audio).mean(1) > VOICED).nonzero()
    if not len(voiced):
        raise RuntimeError("an utterance without speech")
    frames = int(voiced[-1]) + 1 + TAIL_FRAMES
    return audio[:frames * HOP]


def load_split(corpus_dir, name, cache_dir):
    """[{"id", "text", "audio", "mel"}] of a corpus split; the features are cached in cache_dir."""
    from corpus import read_split
    os.makedirs(cache_dir, exist_ok=True)
    cache = os.path.join(cache_dir, name + ".pt")
    rows = read_split(corpus_dir, name)
    if os.path.exists(cache):
        items = torch.load(cache)
        if [i["id"] for i in items] == [r[0] for r in rows] and items[0].get("tail") == TAIL_FRAMES:
            return items
    items = []
    with torch.no_grad():
        for uid, text, path in rows:
            audio = trim_tail(read_wav(path))
            items.append({"id": uid, "text": text, "audio": audio, "mel": log_mel(audio),
                          "tail": TAIL_FRAMES})
    torch.save(items, cache + ".tmp")
    os.replace(cache + ".tmp", cache)
    return items
