#!/usr/bin/python3
"""Trains the small HiFi-GAN vocoder without a discriminator.

Usage: train_vocoder.py [--corpus DIR] [--work DIR] [--threads N] [--steps N] [--minutes M]
                        [--gta-from STEP] [--init FILE]

The generator is tools/kolvar/make_vocoder_fixtures.py's module, run batched on random
segments: loss 45 x mel L1 + multi-resolution STFT (spectral convergence + log magnitude).
Up to --gta-from steps (by default two thirds of --minutes, or 20000 steps with --minutes 0) it
learns from ground-truth mels, then from
the acoustic model's own teacher-forced outputs (WORK/acoustic.pt, eval mode), which line up
with the audio frame for frame, so it learns to undo the acoustic model's smoothing.
--init continues from a saved vocoder (WORK/vocoder.pt of an earlier run; steps count on from
it), so the ground-truth stage can run while the acoustic model trains and the second stage
(--gta-from 0) after it.
Deterministic for a fixed thread count with --minutes 0 (the time limit makes the step count
depend on the machine). Writes WORK/vocoder.pt and WORK/vocoder_log.json.
"""
import math
import os

import torch
import torch.nn.functional as F

import checkpoint
import features
from make_vocoder_fixtures import HiFiGAN

SEED = 20261217
CONFIG = {"name": "vocoder", "upsample_initial_channel": 128, "prenet_channels": features.N_MELS,
          "ups": [8, 8, 4], "upsample_kernel_sizes": [16, 16, 8], "resblock_kernel_sizes": [3, 7],
          "resblock_dilation_sizes": [[1, 3, 5], [1, 3, 5]], "lrelu_slope": 0.1, "overlap": 2}
SEGMENT_FRAMES = 32
BATCH = 16
MEL_WEIGHT = 45.0
STFT_RESOLUTIONS = [(512, 128, 512), (1024, 256, 1024), (2048, 512, 2048)]


def generate_batch(voc, mel):
    """mel [B, T, C] -> audio [B, T * hop]; the module's own forward, batched."""
    x = voc.conv_pre(mel.transpose(1, 2))
    for i, up in enumerate(voc.ups):
        x = up(F.leaky_relu(x, voc.slope))
        x = sum(voc.resblocks[i * voc.k + j](x) for j in range(voc.k)) / voc.k
    return torch.tanh(voc.conv_post(F.leaky_relu(x, 0.01)))[:, 0]


def stft_loss(y, ref):
    total = 0.0
    for n_fft, hop, win in STFT_RESOLUTIONS:
        window = torch.hann_window(win)
        a = torch.stft(y, n_fft, hop, win, window, return_complex=True).abs().clamp(min=1e-7)
        b = torch.stft(ref, n_fft, hop, win, window, return_complex=True).abs().clamp(min=1e-7)
        sc = torch.linalg.norm(b - a) / torch.linalg.norm(b)
        total = total + sc + F.l1_loss(torch.log(a), torch.log(b))
    return total / len(STFT_RESOLUTIONS)


def gta_mels(work, items):
    """The acoustic model's teacher-forced post-net frames, cut to each utterance's length."""
    import train_acoustic as ta
    from tacotron2_reference import Tacotron2
    ckpt = torch.load(os.path.join(work, "acoustic.pt"))
    model = Tacotron2(ckpt["config"])
    model.load_state_dict(ckpt["state"])
    model.eval()
    r = ckpt["config"]["reduction_factor"]
    out = []
    with torch.no_grad():
        for i in range(0, len(items), ta.BATCH):
            group = items[i:i + ta.BATCH]
            after = ta.forward(model, ta.collate(group, r), False)[1]
            out += [after[j, :g["mel"].shape[0]].clone() for j, g in enumerate(group)]
    return out


def segments(items, mels, rng):
    hop = features.HOP
    while True:
        mel_b, audio_b = [], []
        for _ in range(BATCH):
            j = rng.randrange(len(items))
            mel, audio = mels[j], items[j]["audio"]
            start = rng.randrange(max(1, mel.shape[0] - SEGMENT_FRAMES))
            m = mel[start:start + SEGMENT_FRAMES]
            a = audio[start * hop:(start + SEGMENT_FRAMES) * hop]
            # Short utterances are padded with silence, as their own edges are.
            m = F.pad(m.T, (0, SEGMENT_FRAMES - m.shape[0]), value=math.log(features.LOG_FLOOR)).T
            a = F.pad(a, (0, SEGMENT_FRAMES * hop - a.shape[0]))
            mel_b.append(m)
            audio_b.append(a)
        yield torch.stack(mel_b), torch.stack(audio_b)


@torch.no_grad()
def check_against_reference(voc, mel):
    voc.eval()
    err = (generate_batch(voc, mel[None])[0] - voc(mel)[:, 0]).abs().max().item()
    voc.train()
    if err > 1e-5:
        raise RuntimeError(f"batched generator differs from the reference module by {err}")
    return err


def switch_to_gta(args, step, seconds):
    if args.gta_from >= 0:
        return step > args.gta_from
    if args.minutes:
        return seconds > 40 * args.minutes
    return step > 20000


def main():
    args, rng = checkpoint.training_run(__doc__, SEED, 30000, 2e-4, {"--gta-from": -1, "--init": ""})
    train = features.load_split(args.corpus, "train", args.work)
    voc = HiFiGAN(CONFIG)
    start = 0
    if args.init:
        ckpt = checkpoint.read_init(args.init, CONFIG)
        voc.load_state_dict(ckpt["state"])
        start = ckpt["step"]
    print(f"reference check: {check_against_reference(voc, train[0]['mel'][:20]):.2e}", flush=True)
    opt = torch.optim.AdamW(voc.parameters(), lr=args.lr, betas=(0.8, 0.99))
    progress = checkpoint.Progress(args, "vocoder", CONFIG, voc)
    if args.init:
        progress.continue_log(args.init)
    source = segments(train, [i["mel"] for i in train], rng)
    gta = False
    for step in range(start + 1, args.steps + 1):
        if not gta and switch_to_gta(args, step, progress.elapsed()):
            gta = True
            source = segments(train, gta_mels(args.work, train), rng)
        mel, audio = next(source)
        y = generate_batch(voc, mel)
        mel_loss = F.l1_loss(features.log_mel(y), features.log_mel(audio))
        spec_loss = stft_loss(y, audio)
        loss = MEL_WEIGHT * mel_loss + spec_loss
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(voc.parameters(), 10.0)
        opt.step()
        if progress.after(step, lambda: {"mel_l1": mel_loss.item(), "stft": spec_loss.item(),
                                         "gta": gta}):
            break


if __name__ == "__main__":
    main()
