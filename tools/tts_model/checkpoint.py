"""Options shared by the training scripts, and their checkpoints: WORK/NAME.pt holds a module's
configuration and state dict, WORK/NAME_log.json the progress log. Both are replaced whole, so an
interrupted run leaves the previous pair readable."""
import argparse
import json
import os
import random
import struct
import time

import numpy as np
import torch
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr_model"))
from data_root import data_path  # noqa: E402


def save(work, name, config, module, log, step):
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, name + ".pt")
    torch.save({"config": config, "state": module.state_dict(), "step": step}, path + ".tmp")
    os.replace(path + ".tmp", path)
    log_path = os.path.join(work, name + "_log.json")
    with open(log_path + ".tmp", "w") as f:
        json.dump(log, f, indent=1)
    os.replace(log_path + ".tmp", log_path)


def load(work, name, cls):
    """(configuration, module in eval mode) of WORK/NAME.pt."""
    ckpt = torch.load(os.path.join(work, name + ".pt"))
    module = cls(ckpt["config"])
    module.load_state_dict(ckpt["state"])
    return ckpt["config"], module.eval()


def read_init(path, config):
    """{"config", "state", "step"} of a checkpoint file, or of a component directory of an exported
    model (config.json + model.safetensors, as export.py writes them; its step count is not kept,
    so the learning-rate schedule starts again). Refuses a model of another configuration."""
    ckpt = _read_init(path)
    if ckpt["config"] != config:
        raise SystemExit(f"{path}: another {config['name']} configuration")
    return ckpt


def _read_init(path):
    if not os.path.isdir(path):
        return torch.load(path)
    with open(os.path.join(path, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    with open(os.path.join(path, "model.safetensors"), "rb") as f:
        data = f.read()
    size = struct.unpack("<Q", data[:8])[0]
    header = json.loads(data[8:8 + size])
    state = {}
    for name, t in header.items():
        if name == "__metadata__":
            continue
        if t["dtype"] != "F32":
            raise SystemExit(f"{path}: {name} is {t['dtype']}, export writes F32 only")
        begin, end = (8 + size + o for o in t["data_offsets"])
        state[name] = torch.from_numpy(np.frombuffer(data[begin:end], dtype="<f4").reshape(t["shape"]).copy())
    return {"config": config, "state": state, "step": 0}


def training_run(doc, seed, steps, lr, extra=None):
    """Parses a training script's options, fixes its threads and seeds; returns (options, rng)."""
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--corpus", default=os.environ.get("TTS_CORPUS_DIR") or data_path("tts_corpus"))
    ap.add_argument("--work", default=os.environ.get("TTS_WORK_DIR") or data_path("tts_model"))
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--steps", type=int, default=steps)
    ap.add_argument("--minutes", type=float, default=90)
    ap.add_argument("--lr", type=float, default=lr)
    for name, default in (extra or {}).items():
        ap.add_argument(name, type=type(default), default=default)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(seed)
    return args, random.Random(seed)


class Progress:
    """Logs every LOG_EVERY steps and saves every SAVE_EVERY steps and at the end, which is
    --steps or --minutes of wall time, whichever comes first."""
    LOG_EVERY = 100
    SAVE_EVERY = 1000

    def __init__(self, args, name, config, module):
        self.args, self.name, self.config, self.module = args, name, config, module
        self.log, self.started = [], time.time()

    def continue_log(self, init):
        """Keeps the log of the run that saved INIT (NAME.pt beside NAME_log.json)."""
        path = os.path.splitext(init)[0] + "_log.json"
        if os.path.exists(path):
            with open(path) as f:
                self.log = json.load(f)

    def elapsed(self):
        return time.time() - self.started

    def after(self, step, losses):
        """Call after each step with a function giving the log entry; True when training ends."""
        elapsed = self.elapsed()
        done = step >= self.args.steps or bool(self.args.minutes and elapsed > 60 * self.args.minutes)
        if step % self.LOG_EVERY == 0 or done:
            entry = {"step": step, "seconds": round(elapsed, 1), **losses()}
            self.log.append(entry)
            print(json.dumps(entry), flush=True)
        if step % self.SAVE_EVERY == 0 or done:
            save(self.args.work, self.name, self.config, self.module, self.log, step)
        return done
