#!/usr/bin/env python3
"""Reference data for the neural text processors (kolvar/nlp_models/tests).

- wordpiece_cases.json: a BERT basic + WordPiece tokenizer written here on
  Python's unicodedata, run over texts with accents, punctuation, CJK
  ideographs, control and space characters and unknown pieces.
- homograph_small/, homograph_toy/: BERT token classifiers as hand-written
  PyTorch modules under the model files' weight names, with tokenizer.json;
  bert_io.safetensors holds piece ids and the logits PyTorch gives for them;
  homograph_cases.json the texts the random model decides;
  homograph_pieces_tokenizer.json cuts every homograph into two pieces and
  homograph_pieces_cases.json holds what the random model decides under it.
- g2p_small/ (and the variants g2p_tie/, g2p_end_first/): the attention
  encoder-decoder phonemizer with greedy decoding; g2p_cases.json.
- stress_small/ (and stress_flat_positive/, stress_flat_zero/): the stress
  model; stress_cases.json.

Deterministic (fixed seeds). Run with Debian's python3:
    /usr/bin/python3 tools/kolvar/make_text_model_fixtures.py
"""
import json
import math
import os
import unicodedata

import torch
import torch.nn as nn
import torch.nn.functional as F

from make_layer_fixtures import write_safetensors

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "kolvar", "nlp_models", "tests", "data")


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write("\n")


def save_dir(name, config, module, extra_files=None, extra_tensors=None):
    d = os.path.join(OUT, name)
    os.makedirs(d, exist_ok=True)
    write_json(os.path.join(d, "config.json"), config)
    tensors = {k: v.detach().numpy() for k, v in module.state_dict().items()}
    tensors.update(extra_tensors or {})
    write_safetensors(os.path.join(d, "model.safetensors"), tensors)
    for file, value in (extra_files or {}).items():
        write_json(os.path.join(d, file), value)


def randomize(module, seed, scale=0.5):
    torch.manual_seed(seed)
    with torch.no_grad():
        for p in module.parameters():
            p.copy_(torch.randn_like(p) * scale)
    return module


# ---------------------------------------------------------------- WordPiece

def is_control(c):
    if c in "\t\n\r":
        return False
    return unicodedata.category(c).startswith("C")


def is_whitespace(c):
    return c in " \t\n\r" or unicodedata.category(c).startswith("Z")


def is_punctuation(c):
    cp = ord(c)
    if 33 <= cp <= 47 or 58 <= cp <= 64 or 91 <= cp <= 96 or 123 <= cp <= 126:
        return True
    return unicodedata.category(c).startswith("P")


def is_cjk(cp):
    return any(a <= cp <= b for a, b in [(0x4E00, 0x9FFF), (0x3400, 0x4DBF), (0x20000, 0x2A6DF),
                                         (0x2A700, 0x2B73F), (0x2B740, 0x2B81F), (0x2B820, 0x2CEAF),
                                         (0xF900, 0xFAFF), (0x2F800, 0x2FA1F)])


def basic_tokenize(text, chinese):
    out = []
    for c in text:
        if ord(c) == 0 or ord(c) == 0xFFFD or is_control(c):
            continue
        if is_whitespace(c):
            out.append(" ")
        elif chinese and is_cjk(ord(c)):
            out.append(" " + c + " ")
        else:
            out.append(c)
    text = unicodedata.normalize("NFD", "".join(out))
    tokens = []
    for run in text.split(" "):
        cur = ""
        for c in run:
            if is_whitespace(c):
                raise AssertionError("only blanks remain")
            if is_punctuation(c):
                if cur:
                    tokens.append(cur)
                tokens.append(c)
                cur = ""
            else:
                cur += c
        if cur:
            tokens.append(cur)
    return tokens


def wordpiece(token, vocab, unk):
    b = token.encode()
    if not b:
        return [unk]
    pieces, start = [], 0
    while start < len(b):
        end, found = len(b), None
        while start < end:
            cand = (b"##" if start > 0 else b"") + b[start:end]
            try:
                text = cand.decode()
            except UnicodeDecodeError:
                text = None
            if text is not None and text in vocab:
                found = text
                break
            end -= 1
        if found is None:
            return [unk]
        pieces.append(found)
        start = end
    return pieces


def encode(words, vocab, chinese=True, unk="[UNK]", cls="[CLS]", sep="[SEP]"):
    pieces = [(cls, vocab[cls], -1)]
    for i, w in enumerate(words):
        for t in basic_tokenize(w, chinese):
            for p in wordpiece(t, vocab, unk):
                pieces.append((p, vocab.get(p, vocab[unk]), i))
    pieces.append((sep, vocab[sep], -1))
    return pieces


WP_VOCAB = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "un", "##aff", "##able", "##a", "##ff", "u", "##n",
            "e", "\u0301", "##\u0301", "caf", "##e", "Cafe", "cafe", "##\u00e9", "\u00e9",
            "\u0438", "##\u0306", "\u0439", "\u0435", "##\u0308", "\u0451", "\u0436", "##\u0435",
            "##\u0436", "\u0436\u0435", "\u0436\u0435\u043b\u0442", "##\u044b\u0439",
            "\u4e2d", "\u6587", "\u4e2d\u6587", "-", ",", ".", "!", "\u00bf", "\u2014", "\u00ab", "\u00bb",
            "well", "##known", "known", "ab", "##c", "abc", "A", "a", "B", "b", "X", "##y", "xy", "x"]


def wordpiece_cases():
    vocab = {p: i for i, p in enumerate(WP_VOCAB)}
    texts = [
        ("unaffable", True), ("unaffablex", True), ("", True), (" \t\n\u0001\u200b ", True),
        ("caf\u00e9 Caf\u00e9 cafe", True), ("\u0439 \u0451\u0436", True),
        ("\u0436\u0435\u043b\u0442\u044b\u0439", True), ("well-known, \u00abab\u00bb!", True),
        ("\u4e2d\u6587", True), ("\u4e2d\u6587", False), ("x\u4e2dy", True),
        ("a\u00a0b", True), ("a\u200bb", True), ("A B a b", True), ("\u00bfabc\u2014abc?", True),
        ("x" * 130, True), ("xy\u0000x\ufffdx", True), ("ab\u0301c", True), ("e\u0301", True),
        # Line and paragraph separators (categories Zl, Zp) part words like a blank.
        ("a\u2028b\u2029c", True), ("\u2029xy\u2028", True),
    ]
    cases = []
    for text, chinese in texts:
        cases.append({"text": text, "chinese": chinese,
                      "pieces": [p for p, _, _ in encode([text], vocab, chinese)],
                      "ids": [i for _, i, _ in encode([text], vocab, chinese)]})
    # Several input strings, one of them empty.
    words = ["un", "", "affable caf\u00e9", "\u4e2d"]
    multi = encode(words, vocab)
    write_json(os.path.join(OUT, "wordpiece_cases.json"),
               {"vocab": vocab, "cases": cases,
                "multi": {"words": words, "pieces": [p for p, _, _ in multi],
                          "word_index": [w for _, _, w in multi]}})


# --------------------------------------------------------------------- BERT

class SelfAttention(nn.Module):
    def __init__(self, h, heads):
        super().__init__()
        self.heads, self.d = heads, h // heads
        self.query, self.key, self.value = nn.Linear(h, h), nn.Linear(h, h), nn.Linear(h, h)

    def forward(self, x):
        n = x.shape[0]
        q = self.query(x).view(n, self.heads, self.d).transpose(0, 1)
        k = self.key(x).view(n, self.heads, self.d).transpose(0, 1)
        v = self.value(x).view(n, self.heads, self.d).transpose(0, 1)
        p = torch.softmax(q @ k.transpose(1, 2) / math.sqrt(self.d), dim=-1)
        return (p @ v).transpose(0, 1).reshape(n, -1)


class DenseNorm(nn.Module):
    def __init__(self, i, h, eps):
        super().__init__()
        self.dense = nn.Linear(i, h)
        self.LayerNorm = nn.LayerNorm(h, eps=eps)

    def forward(self, x, residual):
        return self.LayerNorm(self.dense(x) + residual)


class Attention(nn.Module):
    def __init__(self, c):
        super().__init__()
        setattr(self, "self", SelfAttention(c["hidden_size"], c["num_attention_heads"]))
        self.output = DenseNorm(c["hidden_size"], c["hidden_size"], c["layer_norm_eps"])

    def forward(self, x):
        return self.output(getattr(self, "self")(x), x)


class Intermediate(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.dense = nn.Linear(c["hidden_size"], c["intermediate_size"])

    def forward(self, x):
        return F.gelu(self.dense(x))


class Layer(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.attention = Attention(c)
        self.intermediate = Intermediate(c)
        self.output = DenseNorm(c["intermediate_size"], c["hidden_size"], c["layer_norm_eps"])

    def forward(self, x):
        a = self.attention(x)
        return self.output(self.intermediate(a), a)


class Embeddings(nn.Module):
    def __init__(self, c):
        super().__init__()
        h = c["hidden_size"]
        self.word_embeddings = nn.Embedding(c["vocab_size"], h)
        self.position_embeddings = nn.Embedding(c["max_position_embeddings"], h)
        self.token_type_embeddings = nn.Embedding(c["type_vocab_size"], h)
        self.LayerNorm = nn.LayerNorm(h, eps=c["layer_norm_eps"])

    def forward(self, ids):
        n = ids.shape[0]
        x = self.word_embeddings(ids) + self.token_type_embeddings(torch.zeros(n, dtype=torch.long))
        return self.LayerNorm(x + self.position_embeddings(torch.arange(n)))


class Encoder(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.layer = nn.ModuleList(Layer(c) for _ in range(c["num_hidden_layers"]))

    def forward(self, x):
        for layer in self.layer:
            x = layer(x)
        return x


class BertModel(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.embeddings = Embeddings(c)
        self.encoder = Encoder(c)

    def forward(self, ids):
        return self.encoder(self.embeddings(ids))


class BertForTokenClassification(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.bert = BertModel(c)
        self.classifier = nn.Linear(c["hidden_size"], len(c["id2label"]))

    def forward(self, ids):
        return self.classifier(self.bert(ids))


HOMOGRAPH_LABELS = ["\u0437+\u0430\u043c\u043e\u043a", "\u0437\u0430\u043c+\u043e\u043a",  # замок
                    "\u043c+\u0443\u043a\u0430", "\u043c\u0443\u043a+\u0430",  # мука
                    "\u0437\u0430\u043c+\u043e\u043a\u0438"]  # замоки, which замок is a prefix of
HOMOGRAPH_PIECES = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "\u0437\u0430\u043c\u043e\u043a", "\u0417\u0430\u043c\u043e\u043a",
                    "\u0437\u0430\u043c", "##\u043e\u043a", "##\u043e\u043a\u0438", "\u043c\u0443\u043a\u0430",
                    "\u041c\u0443\u043a\u0430", "\u0421\u0442\u0430\u0440\u044b\u0439", "\u0441\u0442\u043e\u0438\u0442",
                    "\u0438", "\u0432", "\u0434\u043e\u043c", ".", ",", "!", "-", "##\u0430", "##\u0438\u0439",
                    "\u0441\u0442\u0430\u0440", "##\u044b\u0439", "\u043d\u0435\u0442"]


def homograph_config(max_positions=24):
    return {"name": "bert", "vocab_size": len(HOMOGRAPH_PIECES), "hidden_size": 8,
            "max_position_embeddings": max_positions, "type_vocab_size": 2, "layer_norm_eps": 1e-12,
            "num_hidden_layers": 2, "num_attention_heads": 2, "intermediate_size": 12,
            "hidden_act": "gelu", "position_embedding_type": "absolute",
            "id2label": {str(i): label for i, label in enumerate(HOMOGRAPH_LABELS)},
            "initializer_range": 0.02}


def homograph_cases():
    vocab = {p: i for i, p in enumerate(HOMOGRAPH_PIECES)}
    tokenizer = {"name": "bert", "vocab": vocab, "unk_token": "[UNK]", "sep_token": "[SEP]",
                 "cls_token": "[CLS]", "max_input_chars_per_word": 100, "tokenize_chinese_chars": True}
    c = homograph_config()
    model = randomize(BertForTokenClassification(c), 61, 1.0)
    pooler = {"bert.pooler.dense.weight": torch.randn(8, 8).numpy()}
    save_dir("homograph_small", c, model, {"tokenizer.json": tokenizer,
                                            "processor_config.json": {"name": "HomographProcessor"}}, pooler)
    state = {k: v.numpy() for k, v in model.state_dict().items()}
    del state["bert.encoder.layer.1.output.LayerNorm.bias"]
    os.makedirs(os.path.join(OUT, "bert_missing"), exist_ok=True)
    write_json(os.path.join(OUT, "bert_missing", "config.json"), c)
    write_safetensors(os.path.join(OUT, "bert_missing", "model.safetensors"), state)
    # Logits for a few piece sequences; the first one as long as the table allows.
    torch.manual_seed(61)
    io = {}
    for i, n in enumerate([2, 5, 24]):
        ids = torch.randint(0, len(HOMOGRAPH_PIECES), (n,))
        with torch.no_grad():
            io["ids_%d" % i] = ids.float().numpy()
            io["logits_%d" % i] = model(ids).numpy()
    write_safetensors(os.path.join(OUT, "bert_io.safetensors"), io)

    # The random model over texts whose segments are written out by hand:
    # each homograph is decided by the logits of its own first piece.
    cands = {}
    for i, label in enumerate(HOMOGRAPH_LABELS):
        cands.setdefault(label.replace("+", ""), []).append(i)
    texts = [
        ["\u0417\u0430\u043c\u043e\u043a", ", ", "\u0437\u0430\u043c\u043e\u043a", " \u0438 ", "\u043c\u0443\u043a\u0430", "."],
        ["\u041c\u0443\u043a\u0430", " \u0438 ", "\u043c\u0443\u043a\u0430", " \u0438 ", "\u0437\u0430\u043c\u043e\u043a", "!"],
        ["\u0437\u0430\u043c\u043e\u043a\u0438", " ", "\u0437\u0430\u043c\u043e\u043a", "-", "\u0437\u0430\u043c\u043e\u043a"],
        # The same word twice, read two ways.
        ["\u043c\u0443\u043a\u0430", " \u0438 ", "\u043c\u0443\u043a\u0430", " \u0434\u043e\u043c "],
    ]
    homographs = [{0, 2, 4}, {0, 2, 4}, {0, 2, 4}, {0, 2}]
    cases = []
    for segments, hs in zip(texts, homographs):
        pieces = encode(segments, vocab)
        with torch.no_grad():
            logits = model(torch.tensor([i for _, i, _ in pieces]))
        out = list(segments)
        todo = set(hs)
        for row, (_, _, w) in enumerate(pieces):
            if w in todo:
                todo.remove(w)
                cs = cands[segments[w].lower()]
                best = cs[0]
                for cand in cs:
                    if logits[row, cand] > logits[row, best]:
                        best = cand
                out[w] = HOMOGRAPH_LABELS[best]
        cases.append({"text": "".join(segments), "expected": "".join(out)})
    assert cases[-1]["expected"] in ("\u043c+\u0443\u043a\u0430 \u0438 \u043c\u0443\u043a+\u0430 \u0434\u043e\u043c ",
                                     "\u043c\u0443\u043a+\u0430 \u0438 \u043c+\u0443\u043a\u0430 \u0434\u043e\u043c "), cases[-1]
    write_json(os.path.join(OUT, "homograph_cases.json"), cases)

    # The same model under a vocabulary without the homographs as whole
    # words, so that each is cut into two pieces; the pieces take over the
    # ids of the words they replace. At least one homograph reads one way
    # by its first piece and the other way by its second.
    split_vocab = dict(vocab)
    for word, stem in [("\u0437\u0430\u043c\u043e\u043a", None), ("\u0417\u0430\u043c\u043e\u043a", "\u0417\u0430\u043c"),
                       ("\u043c\u0443\u043a\u0430", "\u043c\u0443\u043a"), ("\u041c\u0443\u043a\u0430", "\u041c\u0443\u043a")]:
        word_id = split_vocab.pop(word)
        if stem:
            split_vocab[stem] = word_id
    split_tokenizer = dict(tokenizer, vocab=split_vocab)
    write_json(os.path.join(OUT, "homograph_pieces_tokenizer.json"), split_tokenizer)
    split_texts = [
        ["\u0417\u0430\u043c\u043e\u043a", " \u0438 ", "\u043c\u0443\u043a\u0430", "."],
        ["\u041c\u0443\u043a\u0430", ", ", "\u0437\u0430\u043c\u043e\u043a", "!"],
        ["\u0432 ", "\u0437\u0430\u043c\u043e\u043a", " \u0434\u043e\u043c ", "\u043c\u0443\u043a\u0430"],
        ["\u043d\u0435\u0442 ", "\u043c\u0443\u043a\u0430", " \u0438 ", "\u0437\u0430\u043c\u043e\u043a", " \u0438 ",
         "\u0437\u0430\u043c\u043e\u043a"],
    ]
    split_cases, differs = [], False
    for segments in split_texts:
        pieces = encode(segments, split_vocab)
        with torch.no_grad():
            logits = model(torch.tensor([i for _, i, _ in pieces]))
        homograph_segments = {w for w, seg in enumerate(segments) if seg.lower() in cands}
        rows = {w: [r for r, (_, _, pw) in enumerate(pieces) if pw == w] for w in homograph_segments}
        assert all(len(r) == 2 for r in rows.values()), rows

        def best(row, cs):
            b = cs[0]
            for cand in cs:
                if logits[row, cand] > logits[row, b]:
                    b = cand
            return b
        out = list(segments)
        for w, (first, second) in rows.items():
            cs = cands[segments[w].lower()]
            out[w] = HOMOGRAPH_LABELS[best(first, cs)]
            differs = differs or best(first, cs) != best(second, cs)
        split_cases.append({"text": "".join(segments), "expected": "".join(out)})
    assert differs, split_cases
    write_json(os.path.join(OUT, "homograph_pieces_cases.json"), split_cases)

    # A toy whose classifier ignores the text: its bias alone picks
    # зам+ок for замок and мук+а for мука.
    toy = BertForTokenClassification(c)
    randomize(toy, 62)
    with torch.no_grad():
        toy.classifier.weight.zero_()
        toy.classifier.bias.copy_(torch.tensor([0.0, 1.0, -2.0, 3.0, 0.5]))
    save_dir("homograph_toy", c, toy, {"tokenizer.json": tokenizer,
                                        "processor_config.json": {"name": "HomographProcessor"}})


# -------------------------------------------------------------- phonemizer

IN_DICT = ["+", "<end>", "<start>"] + [chr(c) for c in range(0x430, 0x450)] + ["\u0451"]
OUT_DICT = ["<end>", "<start>", "b", "b\u02b2", "d", "d\u02b2", "f", "f\u02b2", "j", "k", "k\u02b2", "l",
            "l\u02b2", "m", "m\u02b2", "n", "n\u02b2", "o", "p", "p\u02b2", "r", "r\u02b2", "s", "s\u02b2", "t",
            "ts", "t\u0255", "t\u02b2", "v", "v\u02b2", "x", "x\u02b2", "z", "z\u02b2", "\u0250", "\u0255\u02d0",
            "\u0259", "\u025b", "\u0261", "\u0261\u02b2", "\u0268", "\u026a", "\u0275", "\u0282", "\u0289",
            "\u028a", "\u0290", "\u0291\u02d0", "\u02c8a", "\u02c8e", "\u02c8i", "\u02c8o", "\u02c8u",
            "\u02c8\u00e6", "\u02c8\u025b", "\u02c8\u0268", "\u02c8\u0275", "\u02c8\u0289"]


class PhonemizerEncoder(nn.Module):
    def __init__(self, v, e):
        super().__init__()
        self.in_emb = nn.Embedding(v, e)
        self.rnn = nn.GRU(e, e // 2, 1, batch_first=True, bidirectional=True)

    def forward(self, ids):
        return self.rnn(self.in_emb(ids)[None])[0][0]


class PhonemizerDecoder(nn.Module):
    def __init__(self, v, e, a):
        super().__init__()
        self.in_emb = nn.Embedding(v, e)
        self.rnn = nn.GRUCell(2 * e, e)
        self.q = nn.Linear(e, a)
        self.v = nn.Linear(a, 1, bias=False)
        self.out = nn.Linear(e, v)

    def step(self, prev, memory, keys, hidden):
        x = self.in_emb(torch.tensor([prev]))
        s = self.v(torch.tanh(keys + self.q(hidden)))  # [L, 1]
        w = torch.softmax(s, dim=0)
        c = (w * memory).sum(0, keepdim=True)
        hidden = self.rnn(torch.cat([x, c], 1), hidden)
        return hidden, self.out(hidden)[0]


class Phonemizer(nn.Module):
    def __init__(self, e, a):
        super().__init__()
        self.encoder = PhonemizerEncoder(len(IN_DICT), e)
        self.k = nn.Linear(e, a)
        self.decoder = PhonemizerDecoder(len(OUT_DICT), e, a)
        self.e = e

    @torch.no_grad()
    def predict(self, ids):
        memory = self.encoder(torch.tensor(ids))
        keys = self.k(memory)
        prev, hidden, out = OUT_DICT.index("<start>"), torch.zeros(1, self.e), []
        while len(out) < 5 * len(ids):
            hidden, logits = self.decoder.step(prev, memory, keys, hidden)
            best = 0
            for i in range(1, logits.shape[0]):
                if logits[i] > logits[best]:
                    best = i
            if best == OUT_DICT.index("<end>"):
                break
            out.append(best)
            prev = best
        return out

    def convert(self, text, lower=True):
        if lower:
            text = text.lower()
        result, run = "", []
        for ch in text:
            if ch in IN_DICT:
                run.append(IN_DICT.index(ch))
                continue
            if run:
                result += self.phonemize(run)
            run = []
            result += ch
        if run:
            result += self.phonemize(run)
        return result

    def phonemize(self, run):
        ids = [IN_DICT.index("<start>")] + run + [IN_DICT.index("<end>")]
        return "".join(OUT_DICT[i] for i in self.predict(ids))


G2P_WORDS = ["\u0434\u043e\u043c", "\u0434\u044b\u043c", "\u0438", "\u0432", "\u0434+\u043e\u043c",
             "\u043c\u043e\u043b\u043e\u043a\u043e", "\u0451\u0436", "\u0440\u0435\u043a\u0430",
             "\u043a\u043e\u0442", "\u0441\u044a\u0435\u0441\u0442\u044c"]


def g2p_cases():
    e, a = 8, 4
    model = randomize(Phonemizer(e, a), 70, 1.0)
    # Raise <end> until some words stop on it and others run to the length limit.
    base = model.decoder.out.bias[0].item()
    for offset in [x * 0.1 for x in range(0, 80)]:
        with torch.no_grad():
            model.decoder.out.bias[0] = base + offset
        lengths = []
        for w in G2P_WORDS:
            ids = [IN_DICT.index("<start>")] + [IN_DICT.index(ch) for ch in w] + [IN_DICT.index("<end>")]
            lengths.append((len(model.predict(ids)), 5 * len(ids)))
        if any(n == limit for n, limit in lengths) and sum(0 < n < limit for n, limit in lengths) >= 3:
            break
    else:
        raise SystemExit("no <end> bias gives both stop rules")
    config = {"name": "g2p", "emb_dim": e, "attn_dim": a}
    save_dir("g2p_small", config, model)
    state = {k: v.detach().numpy() for k, v in model.state_dict().items()}
    save_dir("g2p_extra", config, model, extra_tensors={"decoder.out.scale": torch.ones(3).numpy()})
    del state["decoder.rnn.bias_hh"]
    os.makedirs(os.path.join(OUT, "g2p_missing"), exist_ok=True)
    write_json(os.path.join(OUT, "g2p_missing", "config.json"), config)
    write_safetensors(os.path.join(OUT, "g2p_missing", "model.safetensors"), state)
    words = []
    for w in G2P_WORDS:
        ids = [IN_DICT.index("<start>")] + [IN_DICT.index(ch) for ch in w] + [IN_DICT.index("<end>")]
        out = model.predict(ids)
        words.append({"word": w, "input": ids, "output": out, "limit": 5 * len(ids)})
    texts = ["\u0434\u043e\u043c, \u0434\u044b\u043c.", "\u0438 \u0432", "123 ABC",
             "\u0414\u043e\u043c \u041a\u043e\u0442!", "\u0434+\u043e\u043c", "\u043c\u043e\u043b\u043e\u043a\u043e x\u0451\u0436"]
    converted = [{"text": t, "lower": model.convert(t, True), "cased": model.convert(t, False)} for t in texts]
    write_json(os.path.join(OUT, "g2p_cases.json"), {"words": words, "texts": converted})

    # Output layer blind to the state: its bias alone decides every step.
    for name, winners in {"g2p_tie": (5, 9), "g2p_end_first": (0,)}.items():
        v = randomize(Phonemizer(e, a), 71)
        with torch.no_grad():
            v.decoder.out.weight.zero_()
            bias = torch.zeros(len(OUT_DICT))
            for i in winners:
                bias[i] = 2.0
            v.decoder.out.bias.copy_(bias)
        save_dir(name, config, v)


# ------------------------------------------------------------------ stress

VOWELS = ["\u0430", "\u0435", "\u0451", "\u0438", "\u043e", "\u0443", "\u044b", "\u044d", "\u044e", "\u044f"]
CONSONANTS = [chr(c) for c in range(0x430, 0x450) if chr(c) not in VOWELS]


class StressModel(nn.Module):
    def __init__(self, e, layers):
        super().__init__()
        self.emb = nn.Embedding(len(VOWELS) + len(CONSONANTS), e)
        self.rnn = nn.GRU(e, e, layers, batch_first=True, bidirectional=True)
        self.linear = nn.Linear(2 * e, 1)

    @torch.no_grad()
    def scores(self, ids):
        return self.linear(self.rnn(self.emb(torch.tensor(ids))[None])[0][0])[:, 0]

    def process(self, text, lower=True):
        letters = VOWELS + CONSONANTS
        vocab = {ch: i for i, ch in enumerate(letters)}
        vocab["+"] = len(letters)
        inv = {i: ch for ch, i in vocab.items()}
        if lower:
            text = text.lower()
        result, word = "", []

        def stress(ids):
            if vocab["+"] in ids:
                return "".join(inv[i] for i in ids)
            s = self.scores(ids)
            best, threshold = None, 1.1754944e-38
            for i, x in enumerate(ids):
                if threshold < s[i].item() and x < len(VOWELS):
                    best, threshold = i, s[i].item()
            if best is not None:
                ids = ids[:best] + [vocab["+"]] + ids[best:]
            return "".join(inv[i] for i in ids)

        for ch in text:
            if ch in vocab:
                word.append(vocab[ch])
                continue
            if word:
                result += stress(word)
            word = []
            result += ch
        if word:
            result += stress(word)
        return result


def stress_cases():
    e, layers = 6, 2
    letters = VOWELS + CONSONANTS
    vocab = {ch: i for i, ch in enumerate(letters)}
    config = {"name": "stress", "vowels": VOWELS, "consonats": CONSONANTS, "emb_dim": e, "layers": layers,
              "in_vocab": vocab, "out_vocab": vocab, "lower_case": True}
    model = randomize(StressModel(e, layers), 80)
    save_dir("stress_small", config, model, {"processor_config.json": {"name": "StressProcessor"}})
    save_dir("stress_extra", config, model, extra_tensors={"linear.scale": torch.ones(1).numpy()})
    texts = ["\u043c\u043e\u043b\u043e\u043a\u043e", "\u0414\u043e\u043c \u0438 \u0441\u0430\u0434, \u043a\u043e\u0442!",
             "\u0437\u0430\u043c+\u043e\u043a \u0437\u0430\u043c\u043e\u043a", " + ", "\u0432\u0437\u0433\u043b\u044f\u0434 \u0432\u0441\u0442\u0440\u0435\u0447\u0430",
             "\u041c\u043e\u0421\u043a\u0412\u0430 \u0433\u043e\u0440\u043e\u0434", "\u043f\u0440\u0438\u0432\u0435\u0442 world 42",
             "\u043a\u0430\u0448\u0430 \u0433\u0440\u0435\u0447\u043d\u0435\u0432\u0430\u044f", "\u044e\u0433 \u044f\u0437\u044b\u043a",
             "\u043c\u0438\u0440\u00e9\u043c\u0438\u0440"]
    cases = [{"text": t, "lower": model.process(t, True), "cased": model.process(t, False)} for t in texts]
    write_json(os.path.join(OUT, "stress_cases.json"), cases)
    for name, bias in {"stress_flat_positive": 1.0, "stress_flat_zero": 0.0}.items():
        v = randomize(StressModel(e, layers), 81)
        with torch.no_grad():
            v.linear.weight.zero_()
            v.linear.bias.fill_(bias)
        save_dir(name, config, v)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    torch.set_num_threads(1)
    wordpiece_cases()
    homograph_cases()
    g2p_cases()
    stress_cases()
