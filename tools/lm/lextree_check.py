#!/usr/bin/python3
"""Writes the lexical-tree property fixture sonaro/lm/tests/data/lextree_random.txt.

Random word spellings over a small alphabet of subword ids (so that many
share prefixes, some are spelled alike and some spellings are prefixes of
others), with scores that are exact in single precision. For each of them
this script works out, from the spellings alone, what the tree must hold:

  T <word> <score> <ids...>   a transcription, in list order (the input)
  S <word> <ids...>           a distinct spelling: some node at this prefix has this word
  P <best> <own> <ids...>     a prefix of some spelling: <best> is the largest
                              score of a word spelled with this prefix (the
                              word's score being that of the last transcription
                              of its spelling); <own> is that last score for the
                              prefix itself, "-" when no word is spelled so
  N <count>                   the number of nodes: the root, one per
                              transcription, and one more for every spelling
                              that first appeared as a prefix of a longer one

Usage: tools/lm/lextree_check.py [output path]
"""

import random
import sys

SEED = 3104
ALPHABET = [-32768, -2, -1, 0, 1, 2, 3, 32767]


def make_transcriptions(rng):
    spellings = []
    out = []
    for _ in range(600):
        if spellings and rng.random() < 0.15:
            ids = list(rng.choice(spellings))  # spelled like an earlier word
        elif spellings and rng.random() < 0.15:
            base = rng.choice(spellings)  # a prefix of an earlier spelling
            ids = list(base[: rng.randint(1, len(base))])
        else:
            ids = [rng.choice(ALPHABET) for _ in range(rng.randint(1, 6))]
        spellings.append(tuple(ids))
        word = rng.randint(3, 400)
        score = rng.randint(-200, 8) / 16.0
        out.append((ids, word, score))
    return out


def expectations(transcriptions):
    last_score = {}
    for ids, _, score in transcriptions:
        last_score[tuple(ids)] = score
    best = {}
    for key, score in last_score.items():
        for n in range(1, len(key) + 1):
            prefix = key[:n]
            if prefix not in best or score > best[prefix]:
                best[prefix] = score
    seen = set()
    nodes = 1
    for ids, _, _ in transcriptions:
        key = tuple(ids)
        if key not in seen:
            prefix_only = [key[:n] for n in range(1, len(key)) if key[:n] not in seen]
            seen.update(prefix_only)
            seen.add(key)
            nodes += len(prefix_only)
        nodes += 1
    spellings = sorted({(tuple(ids), word) for ids, word, _ in transcriptions})
    return best, last_score, spellings, nodes


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "sonaro/lm/tests/data/lextree_random.txt"
    rng = random.Random(SEED)
    transcriptions = make_transcriptions(rng)
    best, last_score, spellings, nodes = expectations(transcriptions)
    with open(path, "w") as f:
        f.write("# made by tools/lm/lextree_check.py (seed %d); see the script for the format\n" % SEED)
        for ids, word, score in transcriptions:
            f.write("T %d %r %s\n" % (word, score, " ".join(map(str, ids))))
        for ids, word in spellings:
            f.write("S %d %s\n" % (word, " ".join(map(str, ids))))
        for prefix in sorted(best):
            own = repr(last_score[prefix]) if prefix in last_score else "-"
            f.write("P %r %s %s\n" % (best[prefix], own, " ".join(map(str, prefix))))
        f.write("N %d\n" % nodes)


if __name__ == "__main__":
    main()
