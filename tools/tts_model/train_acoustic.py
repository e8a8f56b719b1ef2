#!/usr/bin/python3
"""Trains the small Tacotron2 acoustic model on the espeak-ng number corpus.

Usage: train_acoustic.py [--corpus DIR] [--work DIR] [--threads N] [--steps N] [--minutes M]
                         [--init FILE]

The network is tools/kolvar/tacotron2_reference.py's module (so its state dict is the model
file kolvar loads), run here batched and teacher-forced: prenet dropout 0.5 in training only,
masked mel L1 + L2 before and after the postnet, a gate loss, and a guided-attention loss that
pulls the alignment towards the diagonal so it forms within a few thousand steps.
Deterministic for a fixed thread count with --minutes 0 (fixed seeds). Writes WORK/acoustic.pt and
WORK/acoustic_log.json; stops at --steps or after --minutes of wall time (default 90),
whichever is first. --init continues from a saved model (its step count carries the learning-rate
schedule on; the optimiser's moments start afresh), so a run cut short by --minutes can go on.
"""
import math

import torch
import torch.nn.functional as F

import checkpoint
import features
from tacotron2_reference import START_FRAME, Tacotron2

SEED = 20261216
SPEAKER = "ru"
# Sentences reach the model with the full stop the sentence tokenizer appends.
ALPHABET = [" ", "."] + list("абвгдеёжзийклмнопрстуфхцчшщъыьэюя")
CONFIG = {
    "name": "acoustic", "in_dim": features.N_MELS, "emb_dim": 128, "norm": "bn", "prenet_dim": 128,
    "prenet_dropout": 0.5, "prenet_force_dropout": False, "attn_dim": 64, "local_attn_dim": 16,
    "local_attn_kernel_size": 15, "attn_rnn_dim": 256, "dec_rnn_dim": 256, "speaker_dim": 0,
    "speakers_map": {SPEAKER: 0}, "reduction_factor": 3, "alphabet": ALPHABET, "limit_per_symbol": 6,
    "chunk_size": 20, "sr": features.SAMPLE_RATE, "use_postnet": True,
}
PRENET_DROPOUT = 0.5
GUIDE_WIDTH = 0.2
GATE_POS_WEIGHT = 5.0
BATCH = 32


def symbol_ids(text):
    index = {s: i for i, s in enumerate(ALPHABET)}
    return [index[c] for c in text + "."]


def encode_batch(model, ids, lens, training):
    """ids [B, N] -> memory [B, N, E]; positions past a text's end are zero before each
    convolution, as the zero padding of a lone utterance is."""
    mask = (torch.arange(ids.shape[1])[None] < lens[:, None]).float()[:, None]  # [B, 1, N]
    x = model.emb(ids).transpose(1, 2) * mask
    enc = model.encoder
    for i, c in enumerate(enc.convs):
        x = c.conv(x)
        if hasattr(enc, "bns"):
            x = enc.bns[i](x)
        x = F.dropout(torch.relu(x), 0.5, training) * mask
    packed = torch.nn.utils.rnn.pack_padded_sequence(x.transpose(1, 2), lens, batch_first=True,
                                                     enforce_sorted=False)
    out, _ = enc.lstm(packed)
    return torch.nn.utils.rnn.pad_packed_sequence(out, batch_first=True, total_length=ids.shape[1])[0]


def decode_batch(model, memory, lens, mels, training):
    """Teacher-forced decoder over mels [B, S * r, D]: (frames [B, S * r, D], gate logits [B, S],
    attention [B, S, N]). Step k is fed the last frame of step k - 1."""
    dec = model.decoder
    b, n, m = memory.shape
    r, d = dec.r, dec.d
    steps = mels.shape[1] // r
    start = torch.full((b, 1, d), START_FRAME)
    inputs = torch.cat([start, mels[:, r - 1:(steps - 1) * r:r]], 1)  # [B, S, D]
    p = inputs
    for layer in (dec.prenet.linear_1, dec.prenet.linear_2, dec.prenet.linear_3):
        p = F.dropout(torch.relu(layer(p)), PRENET_DROPOUT, training)
    att = dec.attn_layer
    processed = att.m_linear(memory)
    pad = torch.arange(n)[None] >= lens[:, None]
    ctx = memory.new_zeros(b, m)
    ah = ac = memory.new_zeros(b, dec.attn_rnn.hidden_size)
    dh = dc = memory.new_zeros(b, dec.dec_rnn.hidden_size)
    history = memory.new_zeros(b, 2, n)
    frames, gates, weights = [], [], []
    for k in range(steps):
        ah, ac = dec.attn_rnn(torch.cat([p[:, k], ctx], 1), (ah, ac))
        loc = att.location_layer.linear(att.location_layer.conv.conv(history).transpose(1, 2))
        e = att.s_linear(torch.tanh(processed + loc + att.q_linear(ah)[:, None]))[..., 0]
        w = torch.softmax(e.masked_fill(pad, -float("inf")), 1)
        ctx = torch.bmm(w[:, None], memory)[:, 0]
        history = torch.stack([history[:, 0] + w, w], 1)
        dh, dc = dec.dec_rnn(torch.cat([ah, ctx], 1), (dh, dc))
        z = torch.cat([dh, ctx], 1)
        frames.append(dec.postnet(z).view(b, r, d))
        gates.append(dec.gate_layer(z)[:, 0])
        weights.append(w)
    return torch.cat(frames, 1), torch.stack(gates, 1), torch.stack(weights, 1)


def postnet_batch(model, mel):  # [B, T, D] -> [B, T, D]
    x = mel.transpose(1, 2)
    for i, layer in enumerate(model.postnet.layers):
        x = layer[0].conv(x)
        if len(layer) > 1:
            x = layer[1](x)
        if i < 4:
            x = torch.tanh(x)
    return mel + x.transpose(1, 2)


def collate(items, r):
    ids = [torch.tensor(symbol_ids(i["text"])) for i in items]
    lens = torch.tensor([len(x) for x in ids])
    frames = torch.tensor([i["mel"].shape[0] for i in items])
    t = int(math.ceil(frames.max().item() / r)) * r
    mels = torch.full((len(items), t, features.N_MELS), math.log(features.LOG_FLOOR))
    for j, i in enumerate(items):
        mels[j, :frames[j]] = i["mel"]
    return torch.nn.utils.rnn.pad_sequence(ids, batch_first=True), lens, mels, frames


def forward(model, batch, training):
    ids, lens, mels, frames = batch
    memory = encode_batch(model, ids, lens, training)
    before, gates, weights = decode_batch(model, memory, lens, mels, training)
    return before, postnet_batch(model, before), gates, weights


def guide(lens, steps_of, n, s):
    """1 - exp(-(n/N - s/S)^2 / 2g^2) per (utterance, step, symbol); zero off the valid area."""
    out = torch.zeros(len(lens), s, n)
    for j, (ln, st) in enumerate(zip(lens.tolist(), steps_of.tolist())):
        sy = torch.arange(ln)[None] / ln
        sp = torch.arange(st)[:, None] / st
        out[j, :st, :ln] = 1 - torch.exp(-((sy - sp) ** 2) / (2 * GUIDE_WIDTH ** 2))
    return out


def losses(model, batch, training=True):
    ids, lens, mels, frames = batch
    r = model.decoder.r
    before, after, gates, weights = forward(model, batch, training)
    fmask = (torch.arange(mels.shape[1])[None] < frames[:, None]).float()[..., None]
    count = fmask.sum() * mels.shape[2]
    mel_loss = sum(((((x - mels).abs() + (x - mels) ** 2) * fmask).sum() / count) for x in (before, after))
    steps_of = (frames + r - 1) // r
    smask = torch.arange(gates.shape[1])[None] < steps_of[:, None]
    target = (torch.arange(gates.shape[1])[None] >= steps_of[:, None] - 1).float()
    gate_loss = F.binary_cross_entropy_with_logits(gates[smask], target[smask],
                                                   pos_weight=torch.tensor(GATE_POS_WEIGHT))
    attn_loss = (weights * guide(lens, steps_of, weights.shape[2], weights.shape[1])).sum() / smask.sum()
    return mel_loss, gate_loss, attn_loss


@torch.no_grad()
def check_against_reference(model, item):
    """The batched teacher-forced pass equals the reference module's own decoder steps fed the
    same frames (eval mode, no dropout): guards the training code against drifting from it."""
    model.eval()
    r = model.decoder.r
    batch = collate([item], r)
    before, after, gates, _ = forward(model, batch, False)
    s = model.encode(symbol_ids(item["text"]), SPEAKER)
    mels = batch[2][0]
    ref_frames, ref_gates = [], []
    for k in range(mels.shape[0] // r):
        if k:
            s["frame"] = mels[k * r - 1]
        g, f = model.decoder.step(s)
        ref_frames.append(f)
        ref_gates.append(g)
    ref = torch.cat(ref_frames)
    ref_post = ref + model.postnet(ref)
    err = max((before[0] - ref).abs().max().item(), (after[0] - ref_post).abs().max().item(),
              (torch.sigmoid(gates[0]) - torch.stack(ref_gates)).abs().max().item())
    model.train()
    if err > 1e-4:
        raise RuntimeError(f"batched decoder differs from the reference module by {err}")
    return err


def batches(items, rng, r):
    order = sorted(range(len(items)), key=lambda i: items[i]["mel"].shape[0])
    groups = [order[i:i + BATCH] for i in range(0, len(order), BATCH)]
    while True:
        rng.shuffle(groups)
        for g in groups:
            yield collate([items[i] for i in g], r)


def main():
    args, rng = checkpoint.training_run(__doc__, SEED, 10000, 1e-3, {"--init": "", "--guide-weight": 10.0})
    train = features.load_split(args.corpus, "train", args.work)
    test = features.load_split(args.corpus, "test", args.work)
    model = Tacotron2(CONFIG)
    start = 0
    if args.init:
        ckpt = checkpoint.read_init(args.init, CONFIG)
        model.load_state_dict(ckpt["state"])
        start = ckpt["step"]
    r = CONFIG["reduction_factor"]
    print(f"reference check: {check_against_reference(model, test[0]):.2e}", flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr, weight_decay=1e-6)
    sched = torch.optim.lr_scheduler.LambdaLR(
        opt, lambda s: min(1.0, (s + start + 1) / 500) * 0.5 ** ((s + start) / 4000))
    progress = checkpoint.Progress(args, "acoustic", CONFIG, model)
    if args.init:
        progress.continue_log(args.init)
    held_out = collate(test[:BATCH], r)
    for step, batch in enumerate(batches(train, rng, r), start + 1):
        model.train()
        mel_loss, gate_loss, attn_loss = losses(model, batch)
        loss = mel_loss + gate_loss + args.guide_weight * attn_loss
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        sched.step()

        def entry():
            model.eval()
            with torch.no_grad():
                held = [x.item() for x in losses(model, held_out, False)]
            return {"mel": mel_loss.item(), "gate": gate_loss.item(), "attention": attn_loss.item(),
                    "held_out": held}
        if progress.after(step, entry):
            break


if __name__ == "__main__":
    main()
