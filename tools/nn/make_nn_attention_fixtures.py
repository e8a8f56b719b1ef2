#!/usr/bin/python3
"""Writes the attention-layer fixtures of the network runtime to
sonaro/nn/tests/data/, in the three-file form of make_nn_fixtures.py:
"<case>.numpy", "<case>.input.npy", "<case>.expected.npy". Frames are rows.

The reference is written here from the layer's equations, over the whole
utterance at once with full score matrices: every query t against every key
j, the relative position t - j taken from a full sinusoid table by index,
masked scores set to -10000, torch's softmax. Deterministic: fixed seeds,
float32 throughout.

The "attn_long" case has more keys than the first positional table holds; its
input is the closed form long_frames() (the test computes the same values)
and its expected file holds only the rows from LONG_FIRST_ROW on.

    /usr/bin/python3 tools/nn/make_nn_attention_fixtures.py
"""

import math
import os
import sys

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_net as nd  # noqa: E402
from make_nn_fixtures import OUT, frames, write_case  # noqa: E402

LONG_FRAMES = 5100
LONG_FIRST_ROW = 4900
LONG_WIDTH = 8


class Attention:
    """The weights of one self-attention layer (nn.Linear layout, [out, in])."""

    def __init__(self, d, heads, scale=1.0):
        self.d, self.heads = d, heads
        self.q, self.k, self.v, self.out = (nn.Linear(d, d) for _ in range(4))
        self.pos = nn.Linear(d, d, bias=False)
        for lin in (self.q, self.k, self.v, self.out, self.pos):
            lin.weight.mul_(scale)
        self.u = torch.randn(d) * 0.5
        self.vb = torch.randn(d) * 0.5

    def tensors(self):
        parts = []
        for lin in (self.q, self.k, self.v, self.out):
            parts += [lin.weight, lin.bias]
        parts += [self.pos.weight, self.u, self.vb]
        return b"".join(nd.tensor_record(t) for t in parts)


def selfatt_record(att):
    return nd.layer_line("vantor:selfatt", att.d, att.heads) + att.tensors()


def mha_record(att, **args):
    text = ";".join(f"{k}={v}" for k, v in {"size": att.d, "nheads": att.heads, **args}.items())
    return nd.layer_line("vantor:mha", text) + att.tensors()


def rel_pos_table(n, d):
    """2n - 1 rows for the relative positions n - 1 down to -(n - 1)."""
    p = torch.arange(n - 1, -n, -1, dtype=torch.float32).unsqueeze(1)
    w = torch.exp(torch.arange(0, d, 2, dtype=torch.float32) * (-math.log(10000.0) / d))
    table = torch.zeros(2 * n - 1, d)
    table[:, 0::2] = torch.sin(p * w)
    table[:, 1::2] = torch.cos(p * w)
    return table


def allowed_keys(queries, t, left, right, chunked):
    i = queries.unsqueeze(1)
    j = torch.arange(t).unsqueeze(0)
    anchor = i - i % (right + 1) if chunked else i
    return (j >= anchor - left) & (j <= anchor + right)


def attention(att, x, left, right, chunked, first_row=0):
    """The output rows first_row .. t - 1 of the layer over the frames x."""
    t, d, h = x.shape[0], att.d, att.heads
    dk = d // h
    heads = lambda m: m.view(m.shape[0], h, dk).transpose(0, 1)  # noqa: E731  h x rows x dk
    queries = torch.arange(first_row, t)
    q = att.q(x[first_row:])
    k, v = heads(att.k(x)), heads(att.v(x))
    positions = heads(att.pos(rel_pos_table(t, d)))  # h x (2t - 1) x dk
    content = heads(q + att.u) @ k.transpose(1, 2)
    by_position = heads(q + att.vb) @ positions.transpose(1, 2)
    j = torch.arange(t).unsqueeze(0)
    row = ((t - 1) - (queries.unsqueeze(1) - j)).expand(h, -1, -1)  # the table row of position i - j
    scores = (content + by_position.gather(2, row)) / math.sqrt(dk)
    scores = scores.masked_fill(~allowed_keys(queries, t, left, right, chunked), -10000.0)
    context = (F.softmax(scores, dim=-1) @ v).transpose(0, 1).reshape(t - first_row, d)
    return att.out(context)


def attention_case(name, x, att, record, left, right, chunked, first_row=0):
    """A linear layer into the attention layer (which needs a layer before it
    to be handed the network's positional table). With first_row, only the
    description and the expected rows are written."""
    inner = nn.Linear(x.shape[1], att.d)
    y = attention(att, inner(x), left, right, chunked, first_row)
    records = [nd.linear_record(inner), record]
    if first_row == 0:
        write_case(name, records, x, y)
        return
    nd.write_description(os.path.join(OUT, name + ".numpy"), records)
    with open(os.path.join(OUT, name + ".expected.npy"), "wb") as f:
        f.write(nd.tensor_record(y))


def masked_dominant_attention():
    """Every allowed score near -20000: the masked keys (-10000) take all the
    weight, equally (every query here has some)."""
    att = Attention(4, 1)
    for lin in (att.q, att.k, att.pos):
        lin.weight.zero_()
    att.q.bias.zero_()
    att.k.bias.fill_(-100.0)
    att.u.fill_(100.0)
    att.vb.zero_()
    return att


def long_frames():
    """x[t, c] = sin(0.001 (t + 1)(c + 1)) + 0.5 cos(0.37 t + c), in double, then float32."""
    t = np.arange(LONG_FRAMES, dtype=np.float64)[:, None]
    c = np.arange(LONG_WIDTH, dtype=np.float64)[None, :]
    return torch.from_numpy((np.sin(0.001 * (t + 1) * (c + 1)) + 0.5 * np.cos(0.37 * t + c)).astype(np.float32))


def long_attention():
    """Position scores of about 300 cos(0.001 p - 5.07) + 20 cos(p - 5070),
    from the table's slowest and fastest column pairs: the late rows put
    nearly all their weight on keys with p near 5070 (every sixth one),
    beyond the 4999 that the first table reaches."""
    att = Attention(LONG_WIDTH, 1)
    att.pos.weight.zero_()
    for column, amplitude, phase in ((LONG_WIDTH - 2, 35.0, 5.07), (0, 2.4, 5070.0)):
        att.pos.weight[:, column] = amplitude * math.sin(phase)  # sin(w p)
        att.pos.weight[:, column + 1] = amplitude * math.cos(phase)  # cos(w p)
    att.vb.fill_(3.0)
    return att


def pooling_cases():
    for length in (9, 1):
        lin = nn.Linear(6, 3)
        x = frames(length, 6)
        weights = F.softmax(lin(x), dim=0)
        write_case(f"attlinear_T{length}", [nd.layer_line("vantor:attlinear", 6, 3) + nd.tensor_record(lin.weight)
                                             + nd.tensor_record(lin.bias)], x, weights.t() @ x)


def stack_case():
    """Three attention layers in one network: the second reuses the first's
    positional table; the third, of another width, needs a table of its own.
    Options l_att_ctx=4;r_att_ctx=1 (the test sets them)."""
    first, second, third = Attention(8, 2), Attention(8, 2), Attention(4, 1)
    inner, narrow = nn.Linear(6, 8), nn.Linear(8, 4)
    x = frames(24, 6)
    y = attention(second, attention(first, inner(x), 4, 1, False), 4, 1, False)
    y = attention(third, narrow(y), 4, 1, False)
    write_case("attn_stack", [nd.linear_record(inner), selfatt_record(first), selfatt_record(second),
                              nd.linear_record(narrow), selfatt_record(third)], x, y)


def main():
    torch.manual_seed(20261215)
    with torch.no_grad():
        # Options l_att_ctx=5;r_att_ctx=2 (the test sets them).
        att = Attention(8, 2)
        attention_case("attn_ctx", frames(40, 6), att, selfatt_record(att), 5, 2, False)
        # Chunks of 4, the last one partial.
        att = Attention(8, 2)
        attention_case("attn_chunked", frames(30, 6), att,
                       mha_record(att, lctx=6, rctx=3, att_type="chunked_limited", name="enc0"), 6, 3, True)
        # The default contexts (100, 100) reach every key of 25 frames.
        att = Attention(8, 4)
        attention_case("attn_defaults", frames(25, 6), att, selfatt_record(att), 100, 100, False)
        att = masked_dominant_attention()
        attention_case("attn_masked", frames(20, 4), att, mha_record(att, lctx=2, rctx=1), 2, 1, False)
        att = long_attention()
        attention_case("attn_long", long_frames(), att, mha_record(att, lctx=6000, rctx=0), 6000, 0, False,
                       LONG_FIRST_ROW)
        pooling_cases()
        stack_case()


if __name__ == "__main__":
    main()
