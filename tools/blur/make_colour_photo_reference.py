"""Reference mask of a colour photograph, from tflite_eval.py.

  /usr/bin/python3 tools/blur/make_colour_photo_reference.py <model.tflite> \
      blur/model/tests/data/chelsea_reference.bin

Input: the 256 x 256 crop of skimage's chelsea.png (300 x 451 RGB) at row 22,
column 97, the network's own size, so the engine resizes nothing. Scaled to
[-1, 1] as v * 2 / 255 - 1, channels in RGB order. The file holds the output
mask sampled every 8th row and column (32 x 32 little-endian float32).
With the channels fed in BGR order a quarter of the mask changes side of 0.5.
"""
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import tflite_eval  # noqa: E402

STEP = 8
PHOTO = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"
TOP, LEFT, SIDE = 22, 97, 256


def model_input(rgb):
    return np.ascontiguousarray(rgb.astype(np.float32) * np.float32(2.0 / 255.0) - 1, dtype=np.float32)[None]


def main():
    from skimage import io
    crop = io.imread(PHOTO)[TOP:TOP + SIDE, LEFT:LEFT + SIDE, :3]
    model = tflite_eval.load(sys.argv[1])
    (y,) = tflite_eval.run(model, [model_input(crop)])
    (swapped,) = tflite_eval.run(model, [model_input(crop[:, :, ::-1])])
    m, w = y[0, :, :, 0], swapped[0, :, :, 0]
    print("mask range", float(m.min()), float(m.max()))
    print("share that changes side of 0.5 with the channels swapped", float(((m > 0.5) != (w > 0.5)).mean()))
    with open(sys.argv[2], "wb") as f:
        f.write(m[::STEP, ::STEP].astype("<f4").tobytes())


if __name__ == "__main__":
    main()
