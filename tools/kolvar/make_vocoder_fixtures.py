#!/usr/bin/env python3
"""Reference data for the vocoder tests (kolvar/model/tests).

Small HiFi-GAN and Vocos generators written here in PyTorch after the
structure the C++ vocoders implement, with random weights, saved as model
directories (config.json + model.safetensors) beside their inputs and
outputs; and an inverse STFT case from torch.istft.

Deterministic (fixed seeds). Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_vocoder_fixtures.py
"""
import json
import os

import torch
import torch.nn as nn
import torch.nn.functional as F

from make_layer_fixtures import write_safetensors

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "model", "tests", "data")


class ResBlock(nn.Module):
    def __init__(self, c, k, dilations, slope):
        super().__init__()
        self.slope = slope
        self.convs1 = nn.ModuleList(nn.Conv1d(c, c, k, 1, dilation=d, padding=d * (k - 1) // 2) for d in dilations)
        self.convs2 = nn.ModuleList(nn.Conv1d(c, c, k, 1, padding=(k - 1) // 2) for _ in dilations)

    def forward(self, x):
        for c1, c2 in zip(self.convs1, self.convs2):
            x = x + c2(F.leaky_relu(c1(F.leaky_relu(x, self.slope)), self.slope))
        return x


class HiFiGAN(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        c = cfg["upsample_initial_channel"]
        self.slope = cfg["lrelu_slope"]
        self.k = len(cfg["resblock_kernel_sizes"])
        self.conv_pre = nn.Conv1d(cfg["prenet_channels"], c, 7, 1, padding=3)
        self.ups = nn.ModuleList()
        self.resblocks = nn.ModuleList()
        for u, k in zip(cfg["ups"], cfg["upsample_kernel_sizes"]):
            self.ups.append(nn.ConvTranspose1d(c, c // 2, k, u, padding=(k - u) // 2))
            for rk, rd in zip(cfg["resblock_kernel_sizes"], cfg["resblock_dilation_sizes"]):
                self.resblocks.append(ResBlock(c // 2, rk, rd, self.slope))
            c //= 2
        self.conv_post = nn.Conv1d(c, 1, 7, 1, padding=3)

    def forward(self, mel):  # [T, C] -> [T * hop, 1]
        x = self.conv_pre(mel.T[None])
        for i, up in enumerate(self.ups):
            x = up(F.leaky_relu(x, self.slope))
            x = sum(self.resblocks[i * self.k + j](x) for j in range(self.k)) / self.k
        x = torch.tanh(self.conv_post(F.leaky_relu(x, 0.01)))
        return x[0].T


class ConvNeXtBlock(nn.Module):
    def __init__(self, dim, inter, k):
        super().__init__()
        self.dwconv = nn.Conv1d(dim, dim, k, padding=k // 2, groups=dim)
        self.norm = nn.LayerNorm(dim, eps=1e-6)
        self.pwconv1 = nn.Linear(dim, inter)
        self.pwconv2 = nn.Linear(inter, dim)
        self.gamma = nn.Parameter(torch.ones(dim))

    def forward(self, x):  # [T, dim]
        y = self.dwconv(x.T[None])[0].T
        y = self.pwconv2(F.silu(self.pwconv1(self.norm(y))))
        return x + self.gamma * y


class Backbone(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        dim, k = cfg["dim"], cfg["kernel_size"]
        self.embed = nn.Conv1d(cfg["input_channels"], dim, k, padding=k // 2)
        self.norm = nn.LayerNorm(dim, eps=1e-6)
        self.convnext = nn.ModuleList(ConvNeXtBlock(dim, cfg["intermediate_dim"], k) for _ in range(cfg["num_layers"]))
        self.final_layer_norm = nn.LayerNorm(dim, eps=1e-6)

    def forward(self, mel):  # [T, C] -> [T, dim]
        x = self.norm(self.embed(mel.T[None])[0].T)
        for block in self.convnext:
            x = block(x)
        return self.final_layer_norm(x)


class Head(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.n_fft, self.hop = cfg["n_fft"], cfg["hop_length"]
        self.out = nn.Linear(cfg["dim"], self.n_fft + 2)

    def forward(self, x):  # [T, dim] -> [T * hop, 1]
        z = self.out(x).T
        mag, p = z.chunk(2, dim=0)
        spec = torch.exp(mag).clip(max=1e2) * (torch.cos(p) + 1j * torch.sin(p))
        return istft(spec, self.n_fft, self.hop)[:, None]


class Vocos(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.backbone = Backbone(cfg)
        self.head = Head(cfg)

    def forward(self, mel):
        return self.head(self.backbone(mel))


def istft(spec, n_fft, hop):  # spec [F, T] complex
    return torch.istft(spec, n_fft, hop, n_fft, window=torch.hann_window(n_fft), center=True,
                       length=spec.shape[1] * hop)


def randomize(module, seed, scale):
    torch.manual_seed(seed)
    with torch.no_grad():
        for p in module.parameters():
            p.copy_(torch.randn_like(p) * scale)


def model_dir(name, cfg, module, extra=None):
    path = os.path.join(OUT, name)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "config.json"), "w") as f:
        json.dump(cfg, f, indent=1)
    tensors = {k: v.detach().numpy() for k, v in module.state_dict().items()}
    tensors.update(extra or {})
    write_safetensors(os.path.join(path, "model.safetensors"), tensors)


@torch.no_grad()
def main():
    torch.set_num_threads(1)
    hifi_cfg = {"name": "vocoder", "upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5, 5, 4],
                "upsample_kernel_sizes": [11, 11, 8], "resblock_kernel_sizes": [3, 5],
                "resblock_dilation_sizes": [[1, 3], [1, 2]], "lrelu_slope": 0.2, "overlap": 1,
                "unknown_key": "ignored"}
    hifi = HiFiGAN(hifi_cfg)
    randomize(hifi, 50, 0.3)
    # A tensor no layer asks for: vocoders accept it.
    model_dir("hifi_small", hifi_cfg, hifi, {"extra.unused": torch.ones(3).numpy()})
    torch.manual_seed(51)
    mel = torch.randn(7, 6)
    write_safetensors(os.path.join(OUT, "hifi_small_io.safetensors"),
                      {"mel": mel.numpy(), "audio": hifi(mel).numpy()})

    vocos_cfg = {"name": "vocoder2", "input_channels": 6, "dim": 8, "intermediate_dim": 12, "num_layers": 2,
                 "layer_scale_init_value": None, "kernel_size": 7, "n_fft": 16, "hop_length": 4,
                 "center": True, "act": "silu", "overlap": 2}
    vocos = Vocos(vocos_cfg)
    randomize(vocos, 52, 0.4)
    model_dir("vocos_small", vocos_cfg, vocos)
    torch.manual_seed(53)
    mel = torch.randn(9, 6)
    features = vocos.backbone(mel)
    write_safetensors(os.path.join(OUT, "vocos_small_io.safetensors"),
                      {"mel": mel.numpy(), "features": features.numpy(), "audio": vocos(mel).numpy()})

    torch.manual_seed(54)
    n_fft, hop, frames = 16, 4, 6
    re, im = torch.randn(frames, n_fft // 2 + 1), torch.randn(frames, n_fft // 2 + 1)
    audio = istft((re + 1j * im).T, n_fft, hop)
    write_safetensors(os.path.join(OUT, "istft.safetensors"),
                      {"re": re.numpy(), "im": im.numpy(), "audio": audio[:, None].numpy()})


if __name__ == "__main__":
    main()
