"""Packs the trained acoustic model into the engine's model archive.

Writes, into a work directory, the archive members:
  am.numpy        the exported network (copied from the model directory)
  numbers.bpe     character-level BPE model for the network's 35 outputs
  numbers.arpa    Witten-Bell trigram model over the training phrases (kept outside the archive)
  numbers.lm.bin  that model converted by the build tree's arpa2bin
  config.json     model configuration: streaming and FILE pipelines, and the streaming pipeline
                  with inverse text normalisation (add_itn_pipeline.py); every pipeline's decoder
                  is followed by the confidence processor, so results carry word and phrase
                  confidences
  num2words_ru.json  the numbers-to-words dictionary that pipeline reads
  itn_tagger.numpy, itn_words.bpe, itn_digits.bpe
                  the inverse normalisation network and its vocabularies (itn_tagger.py, from
                  --itn-dir) for the pipeline "itn_nn_pipeline"
  vad.numpy       the voice activity network (vad_net.py, from --vad-dir) for the pipeline
                  "vad_pipeline", which ends each utterance as its speech ends
and packs them with the build tree's zarc. Also copies a fixed selection of held-out test
WAVs with their transcripts for the end-to-end test.

  /usr/bin/python3 make_archive.py --build ../../build-release
  /usr/bin/python3 make_archive.py --build ../../build-release --config-only

--config-only packs the committed archive again with the configuration written here, its other
members unchanged (the normalisation statistics come from its own configuration): it needs
neither the corpus nor the trained model. An archive whose outputs are still in the training
numbering (word marker 1, blank 0) gets the archive numbering (marker 0, blank 1,
tokens.ARCHIVE_TOKENS) in its network's output layer, its BPE model and the engine test's
references (those still in the training numbering: --refs-out is checked against the network,
so a second run changes nothing). The trained text and voice activity networks are taken
from their directories when they are there, else kept from the archive.

Every member is a deterministic function of the model directory and the training
transcripts; the archive bytes themselves are not (zarc encrypts with fresh salts).
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

from add_itn_pipeline import (DICT_MEMBER, DICT_SOURCE, ITN_NN_MEMBERS, add_itn, add_itn_nn, add_pipeline,
                              transcripts_itn, zarc_out)
from tokens import ARCHIVE_ID, ARCHIVE_ORDER, BLANK, LETTERS, TOKENS, WORD_MARKER
from data_root import data_root

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA = data_root()
LM_STEM = "numbers"
NET_NAME = "am"
UNK_LOGP = -10.0  # log10; keeps the decoder from completing unknown words
# The network runs forward only (its convolution and LSTMs carry their state from block to
# block), so every pushed message is run as it arrives ("win" 0): partial results follow the
# stream and the final text does not depend on how the pushes cut it.
STREAM_WINDOW = 0
REF_COUNT = 2     # network references committed for the engine's test (about 60 KB each)
TEST_STEP = 20    # every 20th held-out utterance: 20 files over singles, pairs and triples

BOS, EOS, UNK = "<s>", "</s>", "<unk>"


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


# ---------------------------------------------------------------- BPE model


def bpe_text():
    """34 characters (word marker and the letters) with the network's ids in the archive's
    numbering (marker 0, tokens.ARCHIVE_TOKENS), no merges, then the special ids: no unknown,
    pad 1 (the CTC blank), no begin or end."""
    chars = [WORD_MARKER] + list(LETTERS)
    assert len(chars) == 34 and len(TOKENS) == 35
    lines = [f"{len(chars)} 0"]
    lines += [f"{ord(c)} {ARCHIVE_ID[c]}" for c in chars]
    lines.append(f"-1 {ARCHIVE_ID[BLANK]} -1 -1")
    return "\n".join(lines) + "\n"


def in_training_numbering(bpe):
    """Whether a BPE member numbers the outputs as training does (marker 1), as archives made
    before the archive numbering did."""
    return f"{ord(WORD_MARKER)} 1" in bpe.splitlines()


def renumbered_network(data):
    """A network description whose output layer (the last line) is in training numbering, with
    that layer's rows put in the archive's; every other byte as it was."""
    import io
    import numpy as np
    src, out = io.BytesIO(data), io.BytesIO()
    lines = []
    while True:
        line = src.readline()
        if not line:
            break
        kind = line.split()[0].decode("ascii")
        records = {"vantor:conv1d": 2, "vantor:act": 0, "vantor:torchlstm": 4, "vantor:torchbilstm": 8,
                   "vantor:log_softmax": 2}[kind]
        lines.append((line, kind, [np.lib.format.read_array(src) for _ in range(records)]))
    if lines[-1][1] != "vantor:log_softmax" or lines[-1][2][0].shape[0] != len(TOKENS):
        sys.exit("the network's last line is not its 35-output layer")
    for i, (line, kind, arrays) in enumerate(lines):
        out.write(line)
        for a in arrays:
            if i == len(lines) - 1:
                a = a[ARCHIVE_ORDER]
            np.lib.format.write_array(out, np.ascontiguousarray(a.astype("<f4")), version=(1, 0),
                                      allow_pickle=False)
    return out.getvalue()


REF_TOLERANCE = 1e-3  # numpy over the description against PyTorch's log-probabilities


def renumber_references(refs, network):
    """The engine test's log-probability references put in the archive's numbering, each only
    when it is still in the training numbering, so a second run changes nothing: a reference
    equal to `network` (a description in the archive's numbering) over its normalised rows stays,
    one equal to it with the columns swapped is swapped, any other is an error."""
    import numpy as np
    from export import read_description, run_description
    layers = read_description(network)
    for name in sorted(os.listdir(refs)):
        if not name.endswith(".logp.npy"):
            continue
        path = os.path.join(refs, name)
        logp = np.load(path)
        rows = run_description(layers, np.load(os.path.join(refs, name[:-len(".logp.npy")] + ".cms.npy")))
        if logp.shape != rows.shape:
            sys.exit(f"{path}: {logp.shape} log-probabilities, the network gives {rows.shape}")
        if np.abs(logp - rows).max() <= REF_TOLERANCE:
            continue
        if np.abs(logp[:, ARCHIVE_ORDER] - rows).max() > REF_TOLERANCE:
            sys.exit(f"{path}: not the network's log-probabilities in either numbering")
        np.save(path, np.ascontiguousarray(logp[:, ARCHIVE_ORDER], dtype="<f4"))
        print(f"{name} put in the archive's numbering")


# ---------------------------------------------------------------- trigram model


def witten_bell_arpa(sentences):
    """Back-off trigram in ARPA text (log10), Witten-Bell discounting at every order.

    Seen n-gram: c(h, w) / (c(h) + T(h)), T(h) the number of word types after h. The
    remaining mass T(h) / (c(h) + T(h)) goes to the lower order through the back-off weight
    of h. Unigrams: c(w) / (N + V) with the same mass spread evenly over the vocabulary, so
    every word keeps some probability; "<unk>" gets a fixed low value.
    """
    counts = [Counter(), Counter(), Counter()]  # order 1, 2, 3 n-gram counts (tuples)
    for words in sentences:
        seq = [BOS] + words + [EOS]
        for i in range(1, len(seq)):
            counts[0][(seq[i],)] += 1
            counts[1][tuple(seq[i - 1:i + 1])] += 1
            if i >= 2:
                counts[2][tuple(seq[i - 2:i + 1])] += 1
        # the trigram after the sentence start has the history (<s>) only; covered by bigrams
    vocab = sorted({w for (w,) in counts[0]} - {EOS})
    n_tokens = sum(counts[0].values())
    n_types = len(counts[0])

    prob = {}
    uni_floor = n_types / (n_tokens + n_types) / (n_types + 1)
    for (w,), c in counts[0].items():
        prob[(w,)] = c / (n_tokens + n_types) + uni_floor

    def history_stats(order_counts):
        total, types = Counter(), Counter()
        for ng, c in order_counts.items():
            total[ng[:-1]] += c
            types[ng[:-1]] += 1
        return total, types

    for order in (1, 2):  # bigrams, then trigrams
        total, types = history_stats(counts[order])
        for ng, c in counts[order].items():
            h = ng[:-1]
            prob[ng] = c / (total[h] + types[h])

    def lower_prob(ng):
        if ng in prob:
            return prob[ng]
        return backoff.get(ng[:-1], 1.0) * lower_prob(ng[1:])

    backoff = {}
    for order in (1, 2):  # histories of order 1 (for bigrams) and 2 (for trigrams)
        total, types = history_stats(counts[order])
        seen = defaultdict(list)
        for ng in counts[order]:
            seen[ng[:-1]].append(ng)
        for h, ngs in seen.items():
            mass = types[h] / (total[h] + types[h])
            lower = sum(lower_prob(ng[1:]) for ng in ngs)
            backoff[h] = mass / max(1e-12, 1.0 - lower)

    def lg(p):
        return math.log10(p)

    out = ["", "\\data\\"]
    unigrams = [UNK, BOS, EOS] + vocab
    bigrams = sorted(counts[1])
    trigrams = sorted(counts[2])
    out += [f"ngram 1={len(unigrams)}", f"ngram 2={len(bigrams)}", f"ngram 3={len(trigrams)}", ""]
    out.append("\\1-grams:")
    for w in unigrams:
        if w == UNK:
            lp = UNK_LOGP
        elif w == BOS:
            lp = -99.0
        else:
            lp = lg(prob[(w,)])
        bo = backoff.get((w,))
        out.append(f"{lp:.6f}\t{w}" + (f"\t{lg(bo):.6f}" if bo else ""))
    out += ["", "\\2-grams:"]
    for ng in bigrams:
        bo = backoff.get(ng)
        out.append(f"{lg(prob[ng]):.6f}\t{' '.join(ng)}" + (f"\t{lg(bo):.6f}" if bo else ""))
    out += ["", "\\3-grams:"]
    for ng in trigrams:
        out.append(f"{lg(prob[ng]):.6f}\t{' '.join(ng)}")
    out += ["", "\\end\\", ""]
    return "\n".join(out)


# ---------------------------------------------------------------- configuration


def read_cms(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, text = line.strip().partition(" ")
            if key:
                values[key] = text
    for key in ("cmn_init", "var_init"):
        n = len(values[key].strip("[]").split(","))
        if n != 40:
            sys.exit(f"{path}: {key} has {n} values, expected 40")
    return values["cmn_init"], values["var_init"]


def config(cmn_init, var_init):
    # Root keys first: lookups search depth first in document order.
    sub = {"am": {"type": "am_pipeline"}, "dec": {"type": "dec_pipeline"}}
    return {
        "version": "v.1.0.0",
        "rate": 16000,
        "time_mark": True,
        "pipelines_for_load": "pipeline,file_pipeline",
        "pipeline": {"mode": "STREAMER", **sub},
        "file_pipeline": {"mode": "FILE", **sub},
        "components": {
            "base": {
                "am": {
                    "pcm": {"type": "pcm"},
                    "torch_feat": {"type": "torch_feat"},
                    "cms": {"type": "cms"},
                    "dnet": {"type": "dnet"},
                },
                # The confidence processor turns the decoder's relative scores into
                # confidences between 0 and 1 for every word and phrase.
                "dec": {"stream_dec": {"type": "stream_dec"}, "conf_am": {"type": "conf_am"}},
                "processors": {
                    "pcm": {},
                    "torch_feat": {},
                    "cms": {"ff": 0, "cmn_init": cmn_init, "var_init": var_init},
                    "dnet": {"name": NET_NAME, "stride": 3, "win": STREAM_WINDOW},
                    "stream_dec": {
                        "lmodel": LM_STEM,
                        "beam": 25.0,
                        "max_num_toks": 1000,
                        "lm_scale": 0.5,
                        "word_pen": 0.0,
                        "unk_pen": 0.0,
                        "selfloop_pen": 0.0,
                    },
                    "conf_am": {"out_score": True},
                },
            }
        },
    }


# ---------------------------------------------------------------- main


VAD_PIPELINE = "vad_pipeline"
VAD_MEMBERS = ("vad.numpy",)


def add_vad(config):
    """The pipeline "vad_pipeline": the acoustic model's processors with the voice activity
    processor between the features and the network, whose state is reset after every utterance
    (each utterance then starts as the network was trained), and the decoder."""
    am = {"pcm": {"type": "pcm"}, "torch_feat": {"type": "torch_feat"}, "cms": {"type": "cms"},
          "vad_nn": {"type": "vad_nn"}, "dnet_utt": {"type": "dnet"}}
    processors = {"vad_nn": {"name": "vad", "final_timeout": 0.5, "tail": 0.2},
                  "dnet_utt": {"name": NET_NAME, "stride": 3, "win": STREAM_WINDOW, "final_reset": True}}
    pipeline = {"mode": "STREAMER", "vad_am": {"type": "am_pipeline"}, "dec": {"type": "dec_pipeline"}}
    return add_pipeline(config, VAD_PIPELINE, pipeline, {"vad_am": am}, processors)


def full_config(cmn_init, var_init):
    return add_vad(add_itn_nn(add_itn(config(cmn_init, var_init))))


def write_config(members, cmn_init, var_init):
    with open(os.path.join(members, "config.json"), "w", encoding="utf-8") as f:
        json.dump(full_config(cmn_init, var_init), f, ensure_ascii=False, indent=2)
        f.write("\n")
    shutil.copyfile(DICT_SOURCE, os.path.join(members, DICT_MEMBER))


def copy_trained(members, directory, names, step, keep_present):
    """The members a training step wrote; with keep_present, those already in `members` (from
    the archive) stay when the directory lacks them."""
    for name in names:
        source = os.path.join(directory, name)
        if os.path.isfile(source):
            shutil.copyfile(source, os.path.join(members, name))
        elif not (keep_present and os.path.isfile(os.path.join(members, name))):
            sys.exit(f"{source} is missing: run {step} first (see README.md)")


def pack(zarc, members, archive, work):
    if os.path.exists(archive):
        os.remove(archive)
    run([zarc, "pack", archive] + [os.path.join(members, m) for m in sorted(os.listdir(members))], work)
    run([zarc, "list", archive], work)


def rewrite_config(zarc, archive, work, trained, refs):
    """The archive packed again with this script's configuration; its other members stay, the
    trained networks' members replaced where their directories hold them. An archive in the
    training numbering of the outputs gets the archive's (network, BPE model and the engine
    test's references)."""
    members = os.path.join(work, "members")
    os.makedirs(members, exist_ok=True)
    names = [n for n in zarc_out(zarc, "list", archive).decode().splitlines() if n and not n.endswith("/")]
    for name in names:
        with open(os.path.join(members, name), "wb") as f:
            f.write(zarc_out(zarc, "cat", archive, name))
    bpe_path = os.path.join(members, LM_STEM + ".bpe")
    with open(bpe_path, encoding="utf-8") as f:
        old_numbering = in_training_numbering(f.read())
    if old_numbering:
        net_path = os.path.join(members, NET_NAME + ".numpy")
        with open(net_path, "rb") as f:
            data = renumbered_network(f.read())
        with open(net_path, "wb") as f:
            f.write(data)
        with open(bpe_path, "w", encoding="utf-8") as f:
            f.write(bpe_text())
        renumber_references(refs, data)
        print("outputs put in the archive's numbering (word marker 0, blank 1)")
    with open(os.path.join(members, "config.json"), encoding="utf-8") as f:
        cms = json.load(f)["components"]["base"]["processors"]["cms"]
    write_config(members, cms["cmn_init"], cms["var_init"])
    for directory, names, step in trained:
        copy_trained(members, directory, names, step, True)
    pack(zarc, members, archive, work)


def missing_inputs(model_dir, corpus_dir):
    """What the archive is made from and is not there yet, with the step that makes it."""
    needed = [(os.path.join(model_dir, "am.numpy"), "train.py, then export.py"),
              (os.path.join(model_dir, "am.cms.txt"), "export.py"),
              (os.path.join(model_dir, "refs", "transcripts.tsv"), "export.py"),
              (os.path.join(corpus_dir, "train.tsv"), "corpus.py"),
              (os.path.join(corpus_dir, "test.tsv"), "corpus.py")]
    return [f"{path} is missing: run {step} first (see README.md)" for path, step in needed
            if not os.path.isfile(path)]


def run(cmd, cwd):
    print("+", " ".join(cmd))
    subprocess.run(cmd, check=True, cwd=cwd)  # the tools leave their log file in cwd


def copy_test_set(corpus, dest):
    if os.path.isdir(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    rows = read_tsv(os.path.join(corpus, "test.tsv"))[::TEST_STEP]
    with open(os.path.join(dest, "transcripts.tsv"), "w", encoding="utf-8") as f:
        for r in rows:
            shutil.copyfile(os.path.join(corpus, "test", r["id"] + ".wav"),
                            os.path.join(dest, r["id"] + ".wav"))
            f.write(f"{r['id']}\t{r['text']}\n")
    print(f"{len(rows)} test WAVs in {dest}")


def copy_references(model_dir, dest, count):
    """The first `count` of export.py's references (normalised rows and PyTorch log-probabilities)
    for the engine's network test."""
    with open(os.path.join(model_dir, "refs", "transcripts.tsv"), encoding="utf-8") as f:
        ids = [line.split("\t", 1)[0] for line in f if line.strip()][:count]
    if os.path.isdir(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    for uid in ids:
        for suffix in ("cms", "logp"):
            shutil.copyfile(os.path.join(model_dir, "refs", f"{uid}.{suffix}.npy"),
                            os.path.join(dest, f"{uid}.{suffix}.npy"))
    with open(os.path.join(dest, "ids.txt"), "w", encoding="utf-8") as f:
        f.write("".join(uid + "\n" for uid in ids))
    print(f"{len(ids)} network references in {dest}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build tree holding tools/zarc/zarc and tools/arpa2bin/arpa2bin")
    ap.add_argument("--model-dir", default=os.environ.get("MODEL_DIR", os.path.join(DATA, "model")))
    ap.add_argument("--corpus-dir", default=os.environ.get("CORPUS_DIR", os.path.join(DATA, "corpus")))
    ap.add_argument("--out", default=os.path.join(ROOT, "models", "numbers-ru"))
    ap.add_argument("--refs-out", default=os.path.join(ROOT, "sonaro", "engine", "tests", "data", "numbers_refs"))
    ap.add_argument("--itn-dir", default=os.environ.get("ITN_DIR", os.path.join(DATA, "itn")))
    ap.add_argument("--vad-dir", default=os.environ.get("VAD_DIR", os.path.join(DATA, "vad")))
    ap.add_argument("--work", help="directory for the members (default: a temporary one)")
    ap.add_argument("--config-only", action="store_true",
                    help="only rewrite the configuration of the archive in --out")
    args = ap.parse_args()

    problems = [] if args.config_only else missing_inputs(args.model_dir, args.corpus_dir)
    if problems:
        sys.exit("\n".join(problems))
    build = os.path.abspath(args.build)
    zarc = os.path.join(build, "tools", "zarc", "zarc")
    arpa2bin = os.path.join(build, "tools", "arpa2bin", "arpa2bin")
    for tool in (zarc,) if args.config_only else (zarc, arpa2bin):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing tool {tool}: build it first")

    args.out = os.path.abspath(args.out)
    archive = os.path.join(args.out, "numbers.zarc")
    work = args.work or tempfile.mkdtemp(prefix="numbers-archive-")
    trained = [(args.itn_dir, ITN_NN_MEMBERS, "itn_tagger.py"), (args.vad_dir, VAD_MEMBERS, "vad_net.py")]
    if args.config_only:
        rewrite_config(zarc, archive, work, trained, os.path.abspath(args.refs_out))
        if not args.work:
            shutil.rmtree(work)
        return
    members = os.path.join(work, "members")
    os.makedirs(members, exist_ok=True)

    shutil.copyfile(os.path.join(args.model_dir, "am.numpy"), os.path.join(members, NET_NAME + ".numpy"))
    with open(os.path.join(members, LM_STEM + ".bpe"), "w", encoding="utf-8") as f:
        f.write(bpe_text())

    train = read_tsv(os.path.join(args.corpus_dir, "train.tsv"))
    test = read_tsv(os.path.join(args.corpus_dir, "test.tsv"))
    overlap = {r["text"] for r in train} & {r["text"] for r in test}
    if overlap:
        sys.exit(f"{len(overlap)} test phrases occur in training")
    arpa = os.path.join(work, LM_STEM + ".arpa")
    with open(arpa, "w", encoding="utf-8") as f:
        f.write(witten_bell_arpa([r["text"].split() for r in train]))
    run([arpa2bin, arpa, os.path.join(members, LM_STEM + ".lm.bin")], work)

    cmn_init, var_init = read_cms(os.path.join(args.model_dir, "am.cms.txt"))
    write_config(members, cmn_init, var_init)
    for directory, names, step in trained:
        copy_trained(members, directory, names, step, False)

    os.makedirs(args.out, exist_ok=True)
    pack(zarc, members, archive, work)
    copy_test_set(args.corpus_dir, os.path.join(args.out, "test"))
    transcripts_itn(os.path.join(args.out, "test"))
    copy_references(args.model_dir, os.path.abspath(args.refs_out), REF_COUNT)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
