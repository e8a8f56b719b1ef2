"""Reference data of the mel filter-bank / cepstral extractor ("feat").

- feat_fft_*.f32m: random complex vectors and their transform with a positive
  exponent and no scaling (numpy: n * ifft), rows of interleaved re, im.
- feat_window_410.f32m: torch.hamming_window(410, periodic=False), in double.
- feat_ref_<case>.f32m: the whole recipe, transcribed here from its
  description with numpy (FFT in double, the rest in float32 where the recipe
  says float), on the signal of torch_feat_signal.f32m.

Run: /usr/bin/python3 tools/frontend/make_feat_ref.py
"""
import numpy as np
import torch

from frontend_ref_common import test_signal, write_matrix

f32 = np.float32


def fft_refs():
    rng = np.random.RandomState(7)
    for n in (1, 2, 8, 512):
        z = (rng.randn(3, n) + 1j * rng.randn(3, n)).astype(np.complex64)
        inter = lambda a: np.stack([a.real, a.imag], axis=-1).reshape(a.shape[0], -1)
        write_matrix("feat_fft_in_%d.f32m" % n, inter(z))
        write_matrix("feat_fft_out_%d.f32m" % n, inter(np.fft.ifft(z.astype(np.complex128), axis=1) * n))


def mel_edges(rate, band, M, used, alpha):
    F = f32(f32(rate) / f32(M))
    mel = lambda hz: f32(2595.0 * np.log10(float(f32(f32(hz) / f32(alpha))) / 700.0 + 1.0))
    lo, hi = mel(band[0]), mel(band[1])
    step = f32((hi - lo) / f32(used + 1))
    edges = []
    for k in range(used):
        e = []
        for i in range(3):
            t = f32(f32(k + i) * step + lo)
            f = f32((10.0 ** (float(t) / 2595.0) - 1.0) * 700.0 * float(alpha))
            e.append(f32(f32(np.trunc(float(f32(f / F)) + 0.5)) * F))
        if abs(e[1] - e[0]) < 1e-8:
            if e[0] <= F * 1e-8:
                e[1] = f32(e[1] + F)
            else:
                e[0] = f32(e[0] - F)
        if abs(e[2] - e[1]) < 1e-8:
            e[2] = f32(e[2] + F)
        edges.append(e)
    return edges, F


def weight_matrix(edges, F, M):
    """Dense weights over bins 0 .. M/2 - 1: a bin belongs to a filter when
    left <= its frequency <= right (the Nyquist bin never does)."""
    freqs = (np.arange(M // 2).astype(f32) * F).astype(f32)
    W = np.zeros((len(edges), M // 2), dtype=np.float64)
    for k, (l, c, r) in enumerate(edges):
        s = f32(f32(2.0) / f32(r - l))
        inside = (freqs >= l) & (freqs <= r)
        down = ((r - freqs) / f32(r - c)).astype(f32)
        up = ((freqs - l) / f32(c - l)).astype(f32)
        w = np.where(down * s <= s * up, s * down, s * up).astype(f32)
        W[k, inside] = w[inside]
    return W


def feat_ref(x, rate=16000, band=(133.33334, 6855.4976), shift=0.01, wl=0.025625, M=512, nf=40, lifter=0.0,
             pitch=(0, 400), transform="none", flags=0, ncep=13, alpha=1.0):
    N = int(np.trunc(f32(rate) * f32(wl)))
    H = int(np.trunc(f32(rate) * f32(shift)))
    used = nf - (flags & 1) - ((flags >> 1) & 1)
    pmin, pmax = pitch
    if pmin > 0:
        pmin = max(pmin, int(2.0 / float(f32(wl))))
    win = torch.hamming_window(N, periodic=False, dtype=torch.float64).numpy().astype(f32)
    edges, F = mel_edges(rate, band, M, used, alpha)
    W = weight_matrix(edges, F, M)
    rows = []
    p, prev = 0, f32(0.0)
    while len(x) - p >= N:
        buf = np.zeros(M, dtype=f32)
        buf[:N] = x[p:p + N]
        next_prev = buf[H - 1]
        y = buf.copy()
        y[1:N] = buf[1:N] - f32(0.97) * buf[:N - 1]
        y[0] = buf[0] - f32(0.97) * prev
        y[:N] *= win
        spec = np.fft.fft(y.astype(np.float64))
        P = np.abs(spec) ** 2
        energy = np.log(1.0 + P[1:].sum())
        fb = np.log(W @ P[:M // 2] + 1.0)
        if transform == "none":
            row = ([energy] if flags & 1 else []) + list(fb) + ([0.0] if flags & 2 else [])
        else:
            i = np.arange(ncep)[:, None]
            k = np.arange(used)[None, :]
            row = np.sqrt(2.0 / used) * (np.cos((k + 0.5) * i * np.pi / used) @ fb)
            if lifter > 0:
                row = row * (np.sin(np.arange(ncep) * np.pi / lifter) * lifter / 2 + 1.0)
            row = list(row)
        if (flags == 0 or flags & 2) and pmin > 0:
            z = y.astype(np.float64)
            e0 = (z * z).sum() / M
            best = 0.0
            if e0 > 0:
                for j in range(rate // pmax, rate // pmin):
                    r = (z[:M - j] * z[j:]).sum() / (M - j) / e0
                    if r > best:
                        best = r
            row[-1] = best
        rows.append(row)
        prev = next_prev
        p = min(p + H, len(x))
    return np.array(rows)


CASES = {
    "default": dict(),
    "energy_voicing": dict(flags=3, pitch=(50, 400)),
    "voicing_only": dict(pitch=(50, 400)),
    "dct2_lifter": dict(transform="dct2", ncep=13, lifter=22.0, flags=1),
    "warp_8k": dict(rate=8000, band=(60.0, 3800.0), fft_size=256, nf=23, alpha=0.9),
}


def main():
    fft_refs()
    write_matrix("feat_window_410.f32m", torch.hamming_window(410, periodic=False, dtype=torch.float64).numpy())
    x = test_signal()
    for name, kw in CASES.items():
        kw = dict(kw)
        if "fft_size" in kw:
            kw["M"] = kw.pop("fft_size")
        signal = x if kw.get("rate", 16000) == 16000 else x[::2].copy()
        write_matrix("feat_ref_%s.f32m" % name, feat_ref(signal, **kw))


if __name__ == "__main__":
    main()
