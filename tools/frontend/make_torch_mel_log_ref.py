"""Reference log filter-bank energies for the torch-style extractor's mel
stage: torchaudio's Slaney filters (in double) applied to random power spectra,
then log(x + 5.96e-8). Two setups: the recipe's (16 kHz, 512 points, 40
filters) and a small one whose filter count is not a multiple of eight (8 kHz,
256 points, 23 filters over 50-3900 Hz). Writes torch_mel_log_<M>.f32m: row 2f
holds power spectrum f (M / 2 bins), row 2f + 1 its log energies (zero-padded).
Run: /usr/bin/python3 tools/frontend/make_torch_mel_log_ref.py
"""
import numpy as np
import torch
import torchaudio

from frontend_ref_common import write_matrix

SETUPS = ((16000, 512, 40, 133.33334, 6855.4976), (8000, 256, 23, 50.0, 3900.0))


def main():
    torch.set_default_dtype(torch.float64)
    rng = np.random.RandomState(3838)
    for rate, size, filters, low, high in SETUPS:
        bins = size // 2
        fb = torchaudio.functional.melscale_fbanks(bins + 1, low, high, filters, rate, norm="slaney",
                                                   mel_scale="slaney").numpy()[:bins]
        rows = []
        for scale in (1.0, 1e-6, 1e3, 0.0):
            power = (rng.exponential(size=bins) * scale).astype(np.float32)
            power[rng.rand(bins) < 0.2] = 0.0  # silent bins inside the bands
            logs = np.log(power.astype(np.float64) @ fb + 5.96e-8)
            rows.append(power)
            rows.append(np.concatenate([logs, np.zeros(bins - filters)]))
        write_matrix("torch_mel_log_%d.f32m" % size, np.array(rows))


if __name__ == "__main__":
    main()
