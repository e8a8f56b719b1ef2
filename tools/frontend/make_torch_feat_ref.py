"""Reference rows of the torch-style log mel features, from torchaudio.

The signal is scaled to [-1, 1) and pre-emphasised (y[i] = x[i] - 0.97 x[i-1],
x[-1] = 0), then torchaudio's MelSpectrogram with the recipe's numbers and
log(x + 5.96e-8). Writes torch_feat_signal.f32m and torch_feat_ref.f32m
(frames x 40).  Run: /usr/bin/python3 tools/frontend/make_torch_feat_ref.py
"""
import numpy as np
import torch
import torchaudio

from frontend_ref_common import test_signal, write_matrix


def main():
    torch.set_num_threads(1)
    x = test_signal()
    s = x.astype(np.float32) * np.float32(1.0 / 32768.0)
    y = s.copy()
    y[1:] = s[1:] - np.float32(0.97) * s[:-1]
    mel = torchaudio.transforms.MelSpectrogram(
        sample_rate=16000, n_fft=512, win_length=410, hop_length=160, f_min=133.33334, f_max=6855.4976,
        n_mels=40, window_fn=torch.hamming_window, wkwargs={"periodic": False}, center=True,
        pad_mode="reflect", power=2.0, norm="slaney", mel_scale="slaney").double()
    with torch.no_grad():
        m = mel(torch.from_numpy(y).double().unsqueeze(0))[0]
    rows = torch.log(m.double() + 5.96e-8).T.numpy()
    write_matrix("torch_feat_signal.f32m", x)
    write_matrix("torch_feat_ref.f32m", rows)


if __name__ == "__main__":
    main()
