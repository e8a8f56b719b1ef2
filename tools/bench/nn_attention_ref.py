#!/usr/bin/python3
"""PyTorch timings, one thread, for the shapes of the attention benchmarks
(sonaro/nn/bench/nn_attention.cc).

Relative-position multi-head self-attention, d = 256, 4 heads, left and right
context 100, written the usual way with full score matrices over the keys a
call holds:
  - streaming a row at a time: one new row projected into a cache of 201
    keys and values, one query against them;
  - streaming 40 rows a call: 40 new rows into a cache of 240, 40 queries;
  - one 3000-frame utterance in one pass (3000 x 3000 scores per head).
The positional projections are computed once per key count, as the runtime
keeps them. Then a 3 x 3 Conv2d (padding 1) over 80 features, 1 or 32 input
channels and 32 output channels, on 100 frames.

    /usr/bin/python3 tools/bench/nn_attention_ref.py
"""

import math

import torch
import torch.nn as nn
import torch.nn.functional as F

from nn_linear_ref import timed

D, HEADS, LEFT, RIGHT = 256, 4, 100, 100


def rel_pos_table(n, d):
    p = torch.arange(n - 1, -n, -1, dtype=torch.float32).unsqueeze(1)
    w = torch.exp(torch.arange(0, d, 2, dtype=torch.float32) * (-math.log(10000.0) / d))
    table = torch.zeros(2 * n - 1, d)
    table[:, 0::2] = torch.sin(p * w)
    table[:, 1::2] = torch.cos(p * w)
    return table


class Attention:
    def __init__(self):
        self.q, self.k, self.v, self.out = (nn.Linear(D, D) for _ in range(4))
        self.pos = nn.Linear(D, D, bias=False)
        self.u = torch.randn(D) * 0.1
        self.vb = torch.randn(D) * 0.1
        self.positions = {}

    def projected_positions(self, n):
        if n not in self.positions:
            self.positions[n] = self.pos(rel_pos_table(n, D)).view(2 * n - 1, HEADS, -1).transpose(0, 1)
        return self.positions[n]

    def attend(self, x_new, keys, values, first):
        """Queries x_new at key indices first.. against keys/values (n x D)."""
        n, rows, dk = keys.shape[0], x_new.shape[0], D // HEADS
        heads = lambda m: m.view(m.shape[0], HEADS, dk).transpose(0, 1)  # noqa: E731
        q = self.q(x_new)
        i = torch.arange(first, first + rows).unsqueeze(1)
        j = torch.arange(n).unsqueeze(0)
        content = heads(q + self.u) @ heads(keys).transpose(1, 2)
        by_position = heads(q + self.vb) @ self.projected_positions(n).transpose(1, 2)
        scores = (content + by_position.gather(2, ((n - 1) - (i - j)).expand(HEADS, -1, -1))) / math.sqrt(dk)
        scores = scores.masked_fill(~((j >= i - LEFT) & (j <= i + RIGHT)), -10000.0)
        context = (F.softmax(scores, dim=-1) @ heads(values)).transpose(0, 1).reshape(rows, D)
        return self.out(context)


def report(name, seconds, frames):
    print(f"{name:44s} {seconds * 1e3:9.3f} ms  {frames / seconds:12.0f} frames/s")


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    with torch.no_grad():
        att = Attention()
        for rows in (1, 40):
            held = LEFT + RIGHT + rows
            cache_k = att.k(torch.randn(held, D))
            cache_v = att.v(torch.randn(held, D))

            x = torch.randn(rows, D)

            def step():
                keys = torch.cat([cache_k[rows:], att.k(x)])
                values = torch.cat([cache_v[rows:], att.v(x)])
                return att.attend(x, keys, values, LEFT)

            report(f"attention d=256 h=4, {rows} row(s) a call", timed(step), rows)
        x = torch.randn(3000, D)
        report("attention d=256 h=4, 3000 frames at once",
               timed(lambda: att.attend(x, att.k(x), att.v(x), 0), min_seconds=3.0), 3000)
        for in_ch in (1, 32):
            conv = nn.Conv2d(in_ch, 32, 3, padding=1)
            image = torch.randn(1, in_ch, 100, 80)
            report(f"conv2d 3x3 {in_ch}->32 channels, 80 wide", timed(lambda: conv(image)), 100)


if __name__ == "__main__":
    main()
