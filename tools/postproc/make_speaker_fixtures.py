#!/usr/bin/python3
"""Speaker-check reference for sonaro/postproc/tests/speaker_proc_test.cc.

A linear 3 -> 4 network with fixed weights: fed rows r(first), r(first+1),
..., its first output row is W r(first) + b, so the embedding tells which row
came first. r(k) = (sin(0.37 k), cos(0.11 k), k / 100). For each first row
the similarity (cos + 1) / 2 to a fixed reference comes from torch's cosine
similarity. Writes sonaro/postproc/tests/data/speaker_cases.txt (seed 23).
"""
import math
import os
import torch

torch.manual_seed(23)
W = torch.round(torch.randn(4, 3, dtype=torch.float64) * 1000) / 1000
b = torch.round(torch.randn(4, dtype=torch.float64) * 1000) / 1000
ref = torch.round(torch.randn(4, dtype=torch.float64) * 1000) / 1000


def row(k):
    return torch.tensor([math.sin(0.37 * k), math.cos(0.11 * k), k / 100.0], dtype=torch.float64)


lines = ["weight " + " ".join("%.3f" % v for v in W.flatten().tolist()),
         "bias " + " ".join("%.3f" % v for v in b.tolist()),
         "reference " + " ".join("%.3f" % v for v in ref.tolist())]
for first in (0, 3, 45, 85):
    e = W @ row(first) + b
    cos = torch.nn.functional.cosine_similarity(e, ref, dim=0).item()
    lines.append("first %d similarity %.6f" % (first, (cos + 1) * 0.5))
path = os.path.join(os.path.dirname(__file__), "..", "..", "sonaro", "postproc", "tests", "data",
                    "speaker_cases.txt")
with open(path, "w") as f:
    f.write("\n".join(lines) + "\n")
