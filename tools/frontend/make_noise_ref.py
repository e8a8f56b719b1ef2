"""Reference output of the additive noise: numpy's legacy Mersenne Twister
(the same generator and seeding as std::mt19937), the draw and the update
transcribed from the recipe. Writes noise_in.f32m (3 x 5 values) and
noise_ref_<seed>_<range>.f32m.  Run: /usr/bin/python3 tools/frontend/make_noise_ref.py
"""
import numpy as np

from frontend_ref_common import write_matrix


def noisy(values, seed, amplitude):
    bits = np.random.RandomState(seed)._bit_generator
    out = np.empty_like(values)
    for idx, x in np.ndenumerate(values):
        b = int(bits.random_raw())
        while b // 65537 == 65535:
            b = int(bits.random_raw())
        u = b % 65537 - 32768
        out[idx] = np.float32(float(x) + u * 2.0 ** -15 * float(np.float32(amplitude)))
    return out


def main():
    values = np.array([[0.0, 1.5, -2.25, 1000.0, -32768.0],
                       [7.0, 0.125, 3.0, -1.0, 12345.0],
                       [0.5, 0.5, 0.5, 0.5, 0.5]], dtype=np.float32)
    write_matrix("noise_in.f32m", values)
    for seed in (5489, 65537):
        for amplitude in (1.0, 7.5):
            write_matrix("noise_ref_%d_%g.f32m" % (seed, amplitude), noisy(values, seed, amplitude))


if __name__ == "__main__":
    main()
