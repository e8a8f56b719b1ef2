#!/usr/bin/python3
"""Writes the sequence-layer fixtures of the network runtime (one-dimensional
convolution, LSTM, GRU, a small convolution + bidirectional LSTM acoustic
stack, and inputs longer than a network's block of rows) to sonaro/nn/tests/data/, in the three-file form of make_nn_fixtures.py:
"<case>.numpy", "<case>.input.npy", "<case>.expected.npy". Frames are rows.
Deterministic: fixed seeds, float32 throughout.

    /usr/bin/python3 tools/nn/make_nn_sequence_fixtures.py
"""

import os
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_net as nd  # noqa: E402
from make_nn_fixtures import frames, write_case  # noqa: E402


def conv_rows(conv, x, left_pad, right_pad):
    """The convolution of the frames x (rows) with explicit zero padding."""
    padded = F.pad(x.t().unsqueeze(0), (left_pad, right_pad))
    return F.conv1d(padded, conv.weight, conv.bias, conv.stride, 0, conv.dilation, conv.groups)[0].t()


def conv_cases():
    conv = nn.Conv1d(6, 5, 1)
    x = frames(7, 6)
    write_case("conv_k1", [nd.cnn1d_record(conv, 0, 0)], x, conv_rows(conv, x, 0, 0))

    conv = nn.Conv1d(6, 6, 3, padding=1, groups=6)
    x = frames(9, 6)
    write_case("conv_depthwise", [nd.conv1d_record(conv)], x, conv_rows(conv, x, 1, 1))

    conv = nn.Conv1d(5, 7, 5, dilation=2)
    x = frames(12, 5)
    write_case("conv_ordinary", [nd.cnn1d_record(conv, 3, 1)], x, conv_rows(conv, x, 3, 1))

    conv = nn.Conv1d(4, 6, 3, stride=2, bias=False)
    x = frames(11, 4)
    write_case("conv_stride2", [nd.cnn1d_record(conv, 1, 1)], x, conv_rows(conv, x, 1, 1))

    # Statistics pooling: one frame of column means and unbiased deviations,
    # then the kernel-1 projection.
    conv = nn.Conv1d(8, 3, 1)
    x = frames(10, 4)
    stats = torch.cat([x.mean(dim=0), x.std(dim=0, unbiased=True)]).unsqueeze(0)
    write_case("conv_pooled", [nd.cnn1d_record(conv, 0, 0, pooled=True)], x, conv_rows(conv, stats, 0, 0))


def recurrent_rows(module, x, state=None):
    y, _ = module(x.unsqueeze(0), state)
    return y[0]


def recurrent_cases():
    for cls, name, record in ((nn.LSTM, "lstm", nd.lstm_record), (nn.GRU, "gru", nd.gru_record)):
        for bidirectional in (False, True):
            module = cls(6, 5, batch_first=True, bidirectional=bidirectional)
            for length in (1, 50):
                x = frames(length, 6)
                case = f"{'bi' if bidirectional else ''}{name}_T{length}"
                write_case(case, [record(module)], x, recurrent_rows(module, x))


def lstm_commit_case():
    """Two blocks of 5 and 4 frames, commit point 3 on the first: the second
    block's forward direction starts from the hidden and cell states after
    frame 2; its reverse direction from zero."""
    lstm = nn.LSTM(4, 3, batch_first=True, bidirectional=True)
    x = frames(9, 4)
    first, second = x[:5], x[5:]
    y1, _ = lstm(first.unsqueeze(0))
    _, (h_commit, c_commit) = lstm(first[:3].unsqueeze(0))
    zeros = torch.zeros(1, 1, 3)
    h0 = torch.cat([h_commit[0:1], zeros])
    c0 = torch.cat([c_commit[0:1], zeros])
    y2, _ = lstm(second.unsqueeze(0), (h0, c0))
    write_case("bilstm_commit", [nd.lstm_record(lstm)], x, torch.cat([y1[0], y2[0]]))


def lstm_fade_case():
    """lstm_fade 0.5: the forget-gated cell is halved before the input term."""
    lstm = nn.LSTM(4, 3, batch_first=True)
    x = frames(6, 4)
    h = torch.zeros(3)
    c = torch.zeros(3)
    rows = []
    for t in range(x.shape[0]):
        p = lstm.weight_ih_l0 @ x[t] + lstm.bias_ih_l0 + lstm.weight_hh_l0 @ h + lstm.bias_hh_l0
        i, f, g, o = p.chunk(4)
        c = 0.5 * (torch.sigmoid(f) * c) + torch.sigmoid(i) * torch.tanh(g)
        h = torch.sigmoid(o) * torch.tanh(c)
        rows.append(h)
    write_case("lstm_fade", [nd.lstm_record(lstm)], x, torch.stack(rows))


def acoustic_stack_case():
    """A small copy of the acoustic model: Conv1d(kernel 5, stride 3, padding 2)
    -> ReLU -> two bidirectional LSTMs -> Linear -> log-softmax, over one
    utterance in one final block."""
    conv = nn.Conv1d(8, 6, 5, stride=3, padding=2)
    lstm1 = nn.LSTM(6, 5, batch_first=True, bidirectional=True)
    lstm2 = nn.LSTM(10, 5, batch_first=True, bidirectional=True)
    out = nn.Linear(10, 7)
    x = frames(40, 8)
    y = torch.relu(conv(x.t().unsqueeze(0))).transpose(1, 2)
    y = lstm2(lstm1(y)[0])[0][0]
    y = F.log_softmax(out(y), dim=-1)
    records = [nd.conv1d_record(conv), nd.act_record("relu"), nd.lstm_record(lstm1), nd.lstm_record(lstm2),
               nd.linear_record(out, "log_softmax")]
    write_case("acoustic_stack", records, x, y)


# Longer than the block of rows a network runs its layers over at a time.
LONG_ROWS = 700


def long_input_cases():
    """One utterance of LONG_ROWS frames in one final block: a stack of layers
    that stream (convolution, forward LSTM, linear), layers that need the
    whole input at once (bidirectional LSTM, GRU, statistics pooling,
    attention pooling), and a convolution answering more rows than it gets."""
    conv = nn.Conv1d(4, 5, 5, stride=3, padding=2)
    lstm = nn.LSTM(5, 4, batch_first=True)
    out = nn.Linear(4, 3)
    x = frames(LONG_ROWS, 4)
    y = torch.relu(conv(x.t().unsqueeze(0))).transpose(1, 2)
    y = F.log_softmax(out(lstm(y)[0][0]), dim=-1)
    records = [nd.conv1d_record(conv), nd.act_record("relu"), nd.lstm_record(lstm), nd.linear_record(out, "log_softmax")]
    write_case(f"stream_stack_T{LONG_ROWS}", records, x, y)

    for cls, name, record in ((nn.LSTM, "bilstm", nd.lstm_record), (nn.GRU, "gru", nd.gru_record)):
        module = cls(4, 3, batch_first=True, bidirectional=name == "bilstm")
        x = frames(LONG_ROWS, 4)
        write_case(f"{name}_T{LONG_ROWS}", [record(module)], x, recurrent_rows(module, x))

    conv = nn.Conv1d(8, 3, 1)
    x = frames(LONG_ROWS, 4)
    stats = torch.cat([x.mean(dim=0), x.std(dim=0, unbiased=True)]).unsqueeze(0)
    write_case(f"conv_pooled_T{LONG_ROWS}", [nd.cnn1d_record(conv, 0, 0, pooled=True)], x, conv_rows(conv, stats, 0, 0))

    lin = nn.Linear(4, 3)
    x = frames(LONG_ROWS, 4)
    weights = F.softmax(lin(x), dim=0)
    write_case(f"attlinear_T{LONG_ROWS}", [nd.layer_line("vantor:attlinear", 4, 3) + nd.tensor_record(lin.weight)
                                           + nd.tensor_record(lin.bias)], x, weights.t() @ x)

    # Padded beyond the kernel: more rows out than in.
    conv = nn.Conv1d(4, 3, 2)
    x = frames(LONG_ROWS, 4)
    write_case(f"conv_padded_T{LONG_ROWS}", [nd.cnn1d_record(conv, 3, 3)], x, conv_rows(conv, x, 3, 3))


def main():
    torch.manual_seed(20261216)
    with torch.no_grad():
        conv_cases()
        recurrent_cases()
        lstm_commit_case()
        lstm_fade_case()
        acoustic_stack_case()
        long_input_cases()


if __name__ == "__main__":
    main()
