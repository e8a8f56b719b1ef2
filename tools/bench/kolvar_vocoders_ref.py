#!/usr/bin/python3
"""PyTorch timings, one thread, for the vocoder benchmarks
(kolvar/model/bench/kolvar_vocoders.cc): the default-size HiFi-GAN and Vocos
modules of tools/kolvar/make_vocoder_fixtures.py on a 22-frame input (a
20-frame middle chunk with its 2 overlap frames).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/kolvar_vocoders_ref.py
"""

import os
import sys

import torch

from kolvar_layers_ref import timed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kolvar"))
from make_vocoder_fixtures import HiFiGAN, Vocos  # noqa: E402

HIFI_DEFAULTS = {"upsample_initial_channel": 512, "prenet_channels": 80, "ups": [8, 8, 2, 2],
                 "upsample_kernel_sizes": [16, 16, 4, 4], "resblock_kernel_sizes": [3, 7, 11],
                 "resblock_dilation_sizes": [[1, 3, 5]] * 3, "lrelu_slope": 0.1}
VOCOS_DEFAULTS = {"input_channels": 128, "dim": 512, "intermediate_dim": 1536, "num_layers": 8,
                  "kernel_size": 3, "n_fft": 1024, "hop_length": 256}


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    with torch.no_grad():
        for name, module, channels in (("BM_HIFI", HiFiGAN(HIFI_DEFAULTS), 80),
                                       ("BM_Vocos", Vocos(VOCOS_DEFAULTS), 128)):
            mel = torch.randn(22, channels)
            print(f"{name:10s} {timed(lambda: module(mel)) * 1e3:9.2f} ms")


if __name__ == "__main__":
    main()
