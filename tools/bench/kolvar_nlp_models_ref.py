#!/usr/bin/python3
"""PyTorch timings, one thread, for the neural text processor benchmarks
(kolvar/nlp_models/bench/kolvar_nlp_models.cc), under the same names: a
1,000-word Russian text in 100 sentences through the homograph classifier,
the phonemizer and the stress model, with random weights. The modules are
those of tools/kolvar/make_text_model_fixtures.py.

    /usr/bin/python3 tools/bench/kolvar_nlp_models_ref.py --write DIR   # model dirs and text
    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/bench/kolvar_nlp_models_ref.py
"""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kolvar"))
import make_text_model_fixtures as fx  # noqa: E402
from kolvar_layers_ref import timed  # noqa: E402
from make_layer_fixtures import write_safetensors  # noqa: E402

WORDS = ["старый", "город", "стоит", "на", "реке", "и", "в", "нём", "живут", "люди", "которые", "любят",
         "свой", "дом", "утром", "они", "идут", "работу", "вечером", "возвращаются", "домой", "читают",
         "книги", "пьют", "чай", "с", "молоком", "говорят", "о", "погоде", "хлеб", "печь"]
HOMOGRAPHS = ["замок", "мука"]
LABELS = ["з+амок", "зам+ок", "м+ука", "мук+а"]
BERT = {"name": "bert", "hidden_size": 256, "num_hidden_layers": 4, "num_attention_heads": 4,
        "intermediate_size": 1024, "max_position_embeddings": 512, "type_vocab_size": 2,
        "layer_norm_eps": 1e-12, "hidden_act": "gelu"}
G2P = {"name": "g2p", "emb_dim": 128, "attn_dim": 16}
STRESS = {"emb_dim": 128, "layers": 2}


def sentences():
    """100 sentences of 10 words, each with one homograph."""
    out = []
    for s in range(100):
        words = [WORDS[(s * 10 + j) * 7 % len(WORDS)] for j in range(10)]
        words[4] = HOMOGRAPHS[s % 2]
        out.append(" ".join(words).capitalize() + ".")
    return out


def pieces():
    return ["[PAD]", "[UNK]", "[CLS]", "[SEP]", ".", ","] + WORDS + HOMOGRAPHS + [w.capitalize() for w in WORDS + HOMOGRAPHS]


def bert_model():
    config = dict(BERT, vocab_size=len(pieces()), id2label={str(i): label for i, label in enumerate(LABELS)})
    return config, fx.randomize(fx.BertForTokenClassification(config), 1, 0.05)


def save(d, config, module, extra=None):
    os.makedirs(d, exist_ok=True)
    fx.write_json(os.path.join(d, "config.json"), config)
    write_safetensors(os.path.join(d, "model.safetensors"),
                      {k: v.detach().numpy() for k, v in module.state_dict().items()})
    for name, value in (extra or {}).items():
        fx.write_json(os.path.join(d, name), value)


def write(root):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "text.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(sentences()) + "\n")
    config, bert = bert_model()
    vocab = {p: i for i, p in enumerate(pieces())}
    save(os.path.join(root, "homograph"), config, bert,
         {"tokenizer.json": {"name": "bert", "vocab": vocab},
          "processor_config.json": {"name": "HomographProcessor"}})
    save(os.path.join(root, "g2p"), G2P, g2p_model(), {"processor_config.json": {"name": "S2SProcessor"}})
    letters = fx.VOWELS + fx.CONSONANTS
    save(os.path.join(root, "stress"),
         {"name": "stress", "vowels": fx.VOWELS, "consonats": fx.CONSONANTS, "emb_dim": STRESS["emb_dim"],
          "layers": STRESS["layers"], "in_vocab": {c: i for i, c in enumerate(letters)},
          "out_vocab": {c: i for i, c in enumerate(letters)}},
         stress_model(), {"processor_config.json": {"name": "StressProcessor"}})


def g2p_model():
    return fx.randomize(fx.Phonemizer(G2P["emb_dim"], G2P["attn_dim"]), 2, 0.3)


def stress_model():
    return fx.randomize(fx.StressModel(STRESS["emb_dim"], STRESS["layers"]), 3, 0.1)


def report(name, fn):
    print(f"{name:52s} {timed(fn, min_seconds=2.0) * 1e3:10.1f} ms")


def main():
    torch.set_num_threads(1)
    text = sentences()
    _, bert = bert_model()
    vocab = {p: i for i, p in enumerate(pieces())}
    # The classifier only: the Python tokenizer would dominate otherwise.
    encoded = [torch.tensor([i for _, i, _ in fx.encode([s], vocab)]) for s in text]
    with torch.no_grad():
        report("BM_Processor/Homograph_1000_words (classifier only)", lambda: [bert(ids) for ids in encoded])
    g2p = g2p_model()
    report("BM_Processor/Phonemizer_1000_words", lambda: [g2p.convert(s) for s in text])
    stress = stress_model()
    report("BM_Processor/Stress_1000_words", lambda: [stress.process(s) for s in text])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--write":
        write(sys.argv[2])
    else:
        main()
