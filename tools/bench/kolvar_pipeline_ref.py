#!/usr/bin/python3
"""Synthesis timings, PyTorch on one thread, for
kolvar/pipeline/bench/kolvar_pipeline.cc: the default-size Tacotron2 of
tools/kolvar/tacotron2_reference.py and HiFi-GAN of
tools/kolvar/make_vocoder_fixtures.py chained by hand (chunks of 20 steps,
2 overlap frames), random weights, dropout off, the gate biased off so every
sentence runs its whole budget. Same case names as the C++ side.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/kolvar_pipeline_ref.py
    /usr/bin/python3 tools/bench/kolvar_pipeline_ref.py --write DIR  # the C++ side's model
"""

import json
import os
import sys
import time

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kolvar"))
from kolvar_tacotron2_ref import CONFIG  # noqa: E402
from kolvar_vocoders_ref import HIFI_DEFAULTS  # noqa: E402
from make_layer_fixtures import write_safetensors  # noqa: E402
from make_tiny_model import vocode_chunks  # noqa: E402
from make_vocoder_fixtures import HiFiGAN  # noqa: E402
from make_vocoder_fixtures import randomize as randomize_vocoder  # noqa: E402
from tacotron2_reference import Tacotron2, randomize  # noqa: E402

TEXT = "hello world this is a test"
ACOUSTIC = dict(CONFIG, alphabet=list(" abcdefghijklmnopqrstuvwxyz"))
VOCODER = dict(HIFI_DEFAULTS, name="vocoder", overlap=2)


def models():
    acoustic = randomize(Tacotron2(ACOUSTIC), 5, scale=0.05)
    with torch.no_grad():
        acoustic.decoder.gate_layer.linear.bias.fill_(-30.0)
    vocoder = HiFiGAN(VOCODER)
    randomize_vocoder(vocoder, 6, 0.05)
    return acoustic, vocoder


def write(path, config, module=None):
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "config.json"), "w") as f:
        json.dump(config, f)
    if module is not None:
        write_safetensors(os.path.join(path, "model.safetensors"),
                          {k: v.detach().numpy() for k, v in module.state_dict().items()})


@torch.no_grad()
def main():
    torch.set_num_threads(1)
    acoustic, vocoder = models()
    if len(sys.argv) == 3 and sys.argv[1] == "--write":
        root = sys.argv[2]
        write(root, {"name": "standart", "sentence_tokenizer": "st", "acoustic": "acoustic", "vocoder": "vocoder"})
        write(os.path.join(root, "st"), {"name": "sentence_tokenizer"})
        write(os.path.join(root, "acoustic"), ACOUSTIC, acoustic)
        write(os.path.join(root, "vocoder"), VOCODER, vocoder)
        return
    ids = [ACOUSTIC["alphabet"].index(c) for c in TEXT]
    start = time.perf_counter()
    state = acoustic.encode(ids, "a")
    first = acoustic.decode_chunk(state)[0]
    vocoder(first)
    latency = time.perf_counter() - start
    start = time.perf_counter()
    state = acoustic.encode(ids, "a")
    chunks = []
    while not state["finished"]:
        chunks.append(acoustic.decode_chunk(state)[0])
    audio = vocode_chunks(vocoder, chunks, 2, 256)
    elapsed = time.perf_counter() - start
    print(f"BM_PipelineFirstChunk  {latency * 1e3:9.1f} ms")
    print(f"BM_PipelineSentence    {elapsed * 1e3:9.1f} ms  rtf {elapsed / (len(audio) / 22050):.3f}")


if __name__ == "__main__":
    main()
