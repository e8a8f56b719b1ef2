#!/usr/bin/python3
"""Writes the tiny networks of the legacy network processors' tests into
sorvik0/nn/tests/data, each <name>.numpy (a legacy network description) with
its <name>.input.npy and PyTorch's <name>.expected.npy:

  proc_frame_net   per-frame network (linear tanh 4->6, linear 6->3, log-softmax):
                   any split of its input gives the same rows
  proc_state_net   unidirectional LSTM 4->3 and linear 3->2 over two blocks A
                   (5 frames) and B (4 frames); expected rows: A, then B with the
                   state A left (proc_state_net.expected.npy), and B from a
                   fresh state (proc_state_net.fresh.npy)
  proc_vad_net     linear 3->2; proc_vad_voice.npy / proc_vad_silence.npy are
                   inputs whose PyTorch outputs have the second value above /
                   below the first by at least 0.5 (voice / no voice)

    OMP_NUM_THREADS=2 /usr/bin/python3 tools/legacy_nn/make_legacy_net_proc_fixtures.py
"""

import os
import sys

import numpy as np
import torch
import torch.nn as nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_legacy_nn_fixtures import OUT, nd, t2n  # noqa: E402


def save(name, x):
    np.save(os.path.join(OUT, name + ".npy"), t2n(x))


def frame_net():
    torch.manual_seed(21)
    a = nn.Linear(4, 6)
    b = nn.Linear(6, 3)
    x = torch.randn(12, 4)
    y = torch.log_softmax(b(torch.tanh(a(x))), dim=1)
    nd.write_description(os.path.join(OUT, "proc_frame_net.numpy"),
                         [nd.linear_record(a, "tanh"), nd.linear_record(b, "softmax")])
    save("proc_frame_net.input", x)
    save("proc_frame_net.expected", y)


def state_net():
    torch.manual_seed(22)
    lstm = nn.LSTM(4, 3, batch_first=True)
    out = nn.Linear(3, 2)
    x = torch.randn(9, 4)
    whole = out(lstm(x.unsqueeze(0))[0][0])
    fresh = out(lstm(x[5:].unsqueeze(0))[0][0])
    nd.write_description(os.path.join(OUT, "proc_state_net.numpy"), [nd.lstm_record(lstm), nd.linear_record(out)])
    save("proc_state_net.input", x)
    save("proc_state_net.expected", whole)
    save("proc_state_net.fresh", fresh)


def vad_net():
    torch.manual_seed(23)
    lin = nn.Linear(3, 2)
    x = torch.randn(400, 3) * 2
    y = lin(x)
    margin = y[:, 1] - y[:, 0]
    voice = x[margin > 0.5][:8]
    silence = x[margin < -0.5][:8]
    assert len(voice) == 8 and len(silence) == 8
    nd.write_description(os.path.join(OUT, "proc_vad_net.numpy"), [nd.linear_record(lin)])
    save("proc_vad_voice", voice)
    save("proc_vad_silence", silence)


if __name__ == "__main__":
    with torch.no_grad():
        frame_net()
        state_net()
        vad_net()
