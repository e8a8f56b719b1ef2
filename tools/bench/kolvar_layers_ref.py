#!/usr/bin/python3
"""PyTorch timings, one thread, for the cases of the synthesis layer
benchmarks (kolvar/layers/bench/kolvar_layers.cc), under the same names.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/kolvar_layers_ref.py
"""

import time

import torch
import torch.nn as nn


def timed(fn, min_seconds=0.5):
    fn()
    runs, start = 0, time.perf_counter()
    while True:
        fn()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / runs


def report(name, fn):
    print(f"{name:40s} {timed(fn) * 1e6:10.1f} us")


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    with torch.no_grad():
        for name, i, o, t in (("vocos_pw1_512x1536_t20", 512, 1536, 20),
                              ("vocos_pw2_1536x512_t20", 1536, 512, 20),
                              ("vocos_head_512x1026_t20", 512, 1026, 20)):
            m, x = nn.Linear(i, o), torch.randn(t, i)
            report("Linear/" + name, lambda: m(x))
        for name, i, o, k, d, g, t in (("hifigan_pre_80x512_k7_t20", 80, 512, 7, 1, 1, 20),
                                       ("hifigan_res_256_k3_d3_t160", 256, 256, 3, 3, 1, 160),
                                       ("hifigan_res_64_k11_d5_t2560", 64, 64, 11, 5, 1, 2560),
                                       ("vocos_embed_100x512_k7_t20", 100, 512, 7, 1, 1, 20),
                                       ("vocos_dw_512_k7_t20", 512, 512, 7, 1, 512, 20)):
            m = nn.Conv1d(i, o, k, padding=d * (k - 1) // 2, dilation=d, groups=g)
            x = torch.randn(1, i, t)
            report("Conv1D/" + name, lambda: m(x))
        for name, i, o, k, s, t in (("hifigan_up1_512x256_k16_s8_t20", 512, 256, 16, 8, 20),
                                    ("hifigan_up2_256x128_k16_s8_t160", 256, 128, 16, 8, 160),
                                    ("hifigan_up3_128x64_k4_s2_t1280", 128, 64, 4, 2, 1280)):
            m = nn.ConvTranspose1d(i, o, k, stride=s, padding=(k - s) // 2)
            x = torch.randn(1, i, t)
            report("ConvTranspose1D/" + name, lambda: m(x))
        for name, i, h in (("tacotron_attention_768x1024", 768, 1024),
                           ("tacotron_decoder_1536x1024", 1536, 1024)):
            m = nn.LSTMCell(i, h)
            x, state = torch.randn(1, i), (torch.zeros(1, h), torch.zeros(1, h))
            report("LSTMCellStep/" + name, lambda: m(x, state))
        m = nn.LSTM(512, 256, 1, batch_first=True, bidirectional=True)
        x = torch.randn(1, 100, 512)
        report("EncoderLSTM/tacotron_encoder_512x256_bi_t100", lambda: m(x))


if __name__ == "__main__":
    main()
