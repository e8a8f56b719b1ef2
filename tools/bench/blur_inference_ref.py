"""PyTorch reference timing for the blur benchmark: the segmentation model run
operator by operator (tools/blur/tflite_eval.py, float32, one thread).

  OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/blur_inference_ref.py [model.tflite]
"""
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blur"))
import tflite_eval  # noqa: E402

DEFAULT = os.path.join(os.environ.get("SONARO_MODEL_CACHE", os.path.expanduser("~/.cache/sonaro")),
                       "selfie_segmentation-0.1.1675465747", "selfie_segmentation.tflite")


def main():
    torch.set_num_threads(1)
    torch.set_default_dtype(torch.float32)
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    if not os.path.exists(path):
        print("blur_inference_ref: no model at", path, "(scripts/install-deps fetches it)")
        return
    model = tflite_eval.load(path)
    x = (np.arange(256 * 256 * 3, dtype=np.float32) % 97 / 48 - 1).reshape(1, 256, 256, 3)
    consts = tflite_eval.constants(model, torch.float32)
    with torch.no_grad():
        tflite_eval.run(model, [x], consts=consts, dtype=torch.float32)
        runs, start = 20, time.perf_counter()
        for _ in range(runs):
            tflite_eval.run(model, [x], consts=consts, dtype=torch.float32)
        ms = (time.perf_counter() - start) / runs * 1e3
    print("PyTorch (float32, 1 thread, operator by operator) inference 256x256: %.2f ms" % ms)


if __name__ == "__main__":
    main()
