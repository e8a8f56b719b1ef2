#!/usr/bin/python3
"""Writes the legacy confidence processor's worked case into
sorvik0/post/tests/data, computed here with numpy alone:

  conf_cw.numpy, conf_cu.numpy  the word and utterance networks (one linear
                                layer each, softmax over 5 classes)
  conf_scores.npy               the trace records' network scores (log-probabilities)
  conf_tokens.npy               trace tokens: frame, score, word, symbol, back, model
  conf_paths.npy                per hypothesis: last frame, last token, path score, word count
  conf_expected.npy             per case and hypothesis: utterance score, final
                                score, then the word scores (NaN-padded)

Case 0 is the trace as written; case 1 drops the scores of record 3 (a
word-end record of the squeeze decoder holds none).

    /usr/bin/python3 tools/legacy_post/make_conf_fixtures.py
"""

import os
import sys

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
import numpy_net as nd  # noqa: E402

OUT = os.path.join(ROOT, "sorvik0", "post", "tests", "data")
N = 4        # symbols; 0 is the blank
CLASSES = 5
IN_USE = {0}  # model 1 is a stop-words model the decoder leaves out
ALPHA = 0.25

# frame, score, word, symbol, back, model
TOKENS = [
    (0, 0.0, 0, 1, -1, 0), (0, -1.0, 0, 2, -1, 0), (0, -2.0, 0, 3, -1, 0),
    (1, 0.0, 0, 1, 0, 0), (1, -1.0, 0, 2, 1, 0), (1, -1.5, 0, 3, 2, 0),
    (2, 0.0, 5, 3, 0, 0), (2, -0.5, 0, 0, 1, 0), (2, -2.0, 0, 0, 2, 0),
    (3, 0.0, 0, 0, 0, 0), (3, -0.5, 9, 1, 1, 1), (3, -2.0, 8, 2, 2, 0),
    (4, 0.0, 0, 2, 0, 0), (4, -0.5, 0, 3, 1, 0), (4, -2.0, 0, 1, 2, 0),
    (5, 0.0, 6, 2, 0, 0), (5, -0.5, 7, 3, 1, 0), (5, -2.0, 2, 1, 2, 0),
]
# last frame, last token, path score, word count. The third ends in "</s>"
# (id 2): its last symbols come before any word. The fourth has no word at all.
PATHS = [(5, 0, -0.1, 2), (5, 1, -0.7, 1), (5, 2, -2.0, 1), (1, 0, -0.3, 0)]


class Linear:
    def __init__(self, rng, isize, osize, std):
        self.in_features, self.out_features = isize, osize
        w = rng.normal(0, std, size=(osize, isize))
        # The legacy linear layer prunes weights below 1e-4: hold none so small.
        self.weight = np.where(np.abs(w) < 1e-3, np.copysign(1e-3, w), w).astype(np.float32)
        self.bias = rng.normal(0, 0.1, size=osize).astype(np.float32)

    def log_softmax(self, x):
        y = x.astype(np.float64) @ self.weight.T.astype(np.float64) + self.bias
        y -= y.max(axis=1, keepdims=True)
        return y - np.log(np.exp(y).sum(axis=1, keepdims=True))


def frames_of():
    frames = {}
    for t in TOKENS:
        frames.setdefault(t[0], []).append(t)
    return [frames[f] for f in sorted(frames)]


def collect(frames, scores, last, token):
    words, posts = [], []
    p, t = last, token
    while p >= 0:
        _, _, w, s, back, m = frames[p][t]
        if w > 2:
            words.append({"model": m, "post": np.zeros(N), "argmax": np.zeros(N), "label": np.zeros(N)})
        if s >= 0 and words:
            cur = words[-1]
            for k in ([p - 1, p] if p > 0 else [p]):
                row = scores[k]
                if row is None:
                    continue
                cur["post"] += np.exp(row.astype(np.float64))
                cur["argmax"][int(np.argmax(row))] += 1
            cur["label"][s] += 1
        if s > 0:
            posts.append((s, None if scores[p] is None else scores[p].copy()))
        p, t = p - 1, back
    words = [w for w in words if w["model"] in IN_USE]
    words.reverse()
    return words, posts


def word_features(rows):
    out = []
    for row in rows:
        parts = []
        for k in range(3):
            v = row[k * N:(k + 1) * N].astype(np.float32)
            scale = np.float32(np.float64(v.sum(dtype=np.float32)) * 0.1)
            v = (v / scale).astype(np.float32)
            v[0] = 0
            parts.append(v)
        c, d, e = parts
        out.append(np.concatenate([c, d, e, c * e, np.abs(c - e), d * e, np.abs(d - e)]))
    return np.array(out)


def utterance_rows(posts):
    rows = []
    for label, scores in posts:
        row = np.zeros(4 * N)
        prob = np.zeros(0) if scores is None else np.exp(scores.astype(np.float64))
        running = 0.0
        for j in sorted(range(len(prob)), key=lambda j: -prob[j]):
            row[j] = prob[j]
            row[3 * N + j] = prob[j]
            running += prob[j]
            if running > 0.98 or prob[j] < 0.0001:
                break
        row[N + label] = 1
        row[2 * N + label] = row[label]
        row[3 * N + label] = abs(1 - row[label])
        rows.append(row)
    return np.array(rows)


def expected_class(log_probs):
    return 0.1 * sum(j * np.exp(v) for j, v in enumerate(log_probs))


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(53)
    # Scores: log-probabilities of random distributions; frame 1 is almost
    # certain (one symbol above 0.98), frame 4 has a symbol below 0.0001.
    probs = rng.dirichlet(np.ones(N), size=6)
    probs[1] = [0.005, 0.985, 0.006, 0.004]
    probs[4] = [0.3, 0.00005, 0.6, 0.09995]
    scores = np.log(probs).astype(np.float32)
    # The word features run up to 100: small weights keep the classes mixed.
    words_net = Linear(rng, 7 * N, CLASSES, 0.01)
    utt_net = Linear(rng, 4 * N, CLASSES, 0.5)
    nd.write_description(os.path.join(OUT, "conf_cw.numpy"), [nd.linear_record(words_net, "softmax")])
    nd.write_description(os.path.join(OUT, "conf_cu.numpy"), [nd.linear_record(utt_net, "softmax")])
    np.save(os.path.join(OUT, "conf_scores.npy"), scores)
    np.save(os.path.join(OUT, "conf_tokens.npy"), np.array(TOKENS, dtype="<f4"))
    np.save(os.path.join(OUT, "conf_paths.npy"), np.array(PATHS, dtype="<f4"))

    frames = frames_of()
    width = 2 + max(p[3] for p in PATHS)
    expected = []
    for case in range(2):
        rows_scores = [scores[f] for f in range(6)]
        if case == 1:
            rows_scores[3] = None
        for last, token, path_score, count in PATHS:
            words, posts = collect(frames, rows_scores, last, token)
            assert len(words) == count
            w_rows = np.array([np.concatenate([w["post"], w["argmax"], w["label"]]) for w in words])
            w_scores = [expected_class(r) for r in words_net.log_softmax(word_features(w_rows))] if words else []
            u = expected_class(utt_net.log_softmax(utterance_rows(posts))[-1])
            final = (1 - ALPHA) * u + ALPHA * np.exp(np.float32(path_score))
            row = [u, final] + w_scores + [np.nan] * (width - 2 - count)
            expected.append(row)
    np.save(os.path.join(OUT, "conf_expected.npy"), np.array(expected, dtype="<f4"))


if __name__ == "__main__":
    main()
