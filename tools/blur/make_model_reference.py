"""Reference outputs of the real segmentation model, from tflite_eval.py.

  /usr/bin/python3 tools/blur/make_model_reference.py <model.tflite> blur/model/tests/data/model_reference.bin

Inputs (the test builds the same): skimage's camera.png (512 x 512 gray)
taken at every second row and column, scaled to [-1, 1] as v * 2 / 255 - 1 in
all three channels; input 1 is that image mirrored left to right; input 2 adds
0.3 * sin(0.05 * y + 0.07 * x + 1.3 * c) to it. The file holds, per input,
the output mask sampled every 8th row and column (32 x 32 little-endian
float32).
"""
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import tflite_eval  # noqa: E402

STEP = 8


CAMERA = "/usr/lib/python3/dist-packages/skimage/data/camera.png"


def model_input(k):
    from skimage import io
    gray = io.imread(CAMERA)[::2, ::2].astype(np.float32)
    x = np.repeat((gray * np.float32(2.0 / 255.0) - 1)[:, :, None], 3, axis=2)
    if k == 1:
        x = x[:, ::-1, :]
    if k == 2:
        y, xx, c = np.meshgrid(np.arange(256), np.arange(256), np.arange(3), indexing="ij")
        x = x + (0.3 * np.sin(0.05 * y + 0.07 * xx + 1.3 * c)).astype(np.float32)
    return np.ascontiguousarray(x, dtype=np.float32)[None]


def main():
    model = tflite_eval.load(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        for k in range(3):
            (y,) = tflite_eval.run(model, [model_input(k)])
            sample = y[0, ::STEP, ::STEP, 0].astype("<f4")
            print("input", k, "mask range", float(y.min()), float(y.max()))
            f.write(sample.tobytes())


if __name__ == "__main__":
    main()
