#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/) and the reproducers of the faults
found by fuzzing (fuzz/repro/) from the committed fixtures and the bundled
model. Deterministic: the same sources give the same bytes.

    tools/fuzz/make_fuzz_corpus.py --zarc build-asan/tools/zarc/zarc

The zarc tool decrypts the bundled model's members."""

import argparse
import io
import json
import shutil
import struct
import subprocess
import wave
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FUZZ = ROOT / "fuzz"
MODEL = ROOT / "models/numbers-ru/numbers.zarc"
NN_DATA = ROOT / "sonaro/nn/tests/data"
LEGACY_NN_DATA = ROOT / "sorvik0/nn/tests/data"
LM_DATA = ROOT / "sonaro/lm/tests/data"
TEXT_MODEL_DATA = ROOT / "kolvar/nlp_models/tests/data"
POSTPROC_DATA = ROOT / "sonaro/postproc/tests/data"
BLUR_OPS = ROOT / "blur/tests/data/ops"
SEPARATOR = b"\n--8<--\n"  # fuzz/fuzz_support.h kPartSeparator


def member(zarc, name):
    return subprocess.run([zarc, "cat", str(MODEL), name], check=True, capture_output=True).stdout


def wav_bytes(samples, rate=16000, channels=1, extra_chunk=None):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    data = out.getvalue()
    if extra_chunk:  # a chunk between the format and the data chunk
        tag, body = extra_chunk
        chunk = tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
        data = data[:36] + chunk + data[36:]
        data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    return data


def eight_bit_wav(samples):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(16000)
        w.writeframes(bytes((s >> 8) + 128 for s in samples))
    return out.getvalue()


def recording_samples(count):
    with wave.open(str(ROOT / "models/numbers-ru/test/te00000.wav"), "rb") as w:
        frames = w.readframes(count)
    return list(struct.unpack("<%dh" % (len(frames) // 2), frames))


def stored_zip(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, data)
    return out.getvalue()


def npy(shape, values):
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': %s, }" % shape
    header += " " * ((64 - (10 + len(header) + 1) % 64) % 64) + "\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + struct.pack(
        "<%df" % len(values), *values)


def one_bigram_lm_bin(w, v):
    # A ".lm.bin" of the three special words and the one bigram {w, v}.
    record = lambda ids, p: struct.pack("<%di" % len(ids), *ids) + struct.pack("<f", p)
    return (b"#Vantor binary language model v1\nfloat_format: 32\nlm_arpa: 3\n<unk>\n<s>\n</s>\n\n0\n\n1\n" +
            record([w, v], -0.5) + b"\n3\n" + b"".join(record([i], -1.0) for i in range(3)) + b"\nend\n")


def unigram_lm_bin(words):
    # A ".lm.bin" of the three special words, then `words`, each a unigram.
    names = ["<unk>", "<s>", "</s>"] + words
    record = lambda i: struct.pack("<i", i) + struct.pack("<f", -1.0)
    return ("#Vantor binary language model v1\nfloat_format: 32\nlm_arpa: %d\n" % len(names) +
            "".join(n + "\n" for n in names)).encode() + b"\n0\n\n0\n\n%d\n" % len(names) + \
        b"".join(record(i) for i in range(len(names))) + b"\nend\n"


def flagged_zip(name, data, flags):
    # One stored member whose general-purpose flags (local and central
    # header) claim an encryption; zipfile itself writes them as 0.
    out = bytearray(stored_zip([(name, data)]))
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        start = out.index(signature)
        out[start + at:start + at + 2] = struct.pack("<H", flags)
    return bytes(out)


def doubling_bpe(rules):
    # Rule i: i followed by i gives i + 1; subword n spells 2^n markers.
    text = "1 %d\n9601 0\n" % rules + "".join("%d %d %d\n" % (i, i, i + 1) for i in range(rules))
    return (text + "-1 -1 -1 -1\n").encode()


def tokenizer_texts():
    cases = json.loads((TEXT_MODEL_DATA / "wordpiece_cases.json").read_text(encoding="utf-8"))
    homographs = json.loads((TEXT_MODEL_DATA / "homograph_cases.json").read_text(encoding="utf-8"))
    return {"cases.txt": "\n".join(c["text"] for c in cases["cases"]).encode(),
            "multi.txt": "\n".join(cases["multi"]["words"]).encode(),
            "homographs.txt": "\n".join(c["text"] for c in homographs).encode()}


def homograph_texts():
    homographs = json.loads((TEXT_MODEL_DATA / "homograph_cases.json").read_text(encoding="utf-8"))
    return {"case%d.txt" % i: c["text"].encode() for i, c in enumerate(homographs)}


def lev_inputs():
    # Reference file, lemma table, hypothesis: the first comparison cases
    # with the cleaning marks and the lemma table of the processor's tests.
    lines = (POSTPROC_DATA / "lev_cases.txt").read_text(encoding="utf-8").splitlines()
    lemmas = "коты кот extra\nКоты кошка\nsingle\n\nёлки\tёлка\nword lemma\r\n"
    inputs = {}
    for i, line in enumerate(lines[:4]):
        ref, hyp = line.split("\t")[:2]
        inputs["case%d.bin" % i] = SEPARATOR.join([ref.encode(), lemmas.encode(), hyp.encode()])
    inputs["marks.bin"] = SEPARATOR.join([
        "  Привет, мир.\r\n\t\n<noise> #tag abc:def well-known «так»… да–нет—ну\n".encode(),
        "коты кот\nшли идти\n".encode(), "коты шли: #во <unk> двор?!\n".encode()])
    return inputs


# The files of fuzz/synthesis_model_directory_fuzz.cc's voice, in its order;
# an empty part keeps the target's own file.
VOICE_FILES = ["config.json", "sentence_tokenizer/config.json", "acoustic/config.json", "acoustic/model.safetensors",
               "vocoder/config.json", "vocoder/model.safetensors", "homograph/processor_config.json",
               "homograph/config.json", "homograph/tokenizer.json", "homograph/model.safetensors",
               "stress/processor_config.json", "stress/config.json", "stress/model.safetensors",
               "g2p/processor_config.json", "g2p/config.json", "g2p/model.safetensors"]


def voice(files):
    # files: voice path -> bytes; the parts up to the last one given.
    parts = [files.get(name, b"") for name in VOICE_FILES]
    while parts and not parts[-1]:
        parts.pop()
    return SEPARATOR.join(parts)


def voice_inputs():
    model, text = ROOT / "kolvar/model/tests/data", TEXT_MODEL_DATA
    tiny = ROOT / "kolvar/pipeline/tests/data/tiny"
    component = lambda slot, folder, names=("config.json", "model.safetensors"): {
        slot + "/" + n: (folder / n).read_bytes() for n in names}
    legacy_root = json.dumps({"name": "standart", "sentence_tokenizer": "sentence_tokenizer", "homograph": "homograph",
                              "stress": "stress", "g2p": "g2p", "acoustic": "acoustic", "vocoder": "vocoder"})
    tokenizer = json.dumps({"name": "sentence_tokenizer", "max_length": 8, "exceptions": ["e.g."],
                            "sentence_breaks": [".", "!", "?"], "merge_sentences": True,
                            "minimum_sentence_gap_ms": 100, "maximum_sentence_gap_ms": 300})
    return {
        "voice.bin": b"",
        "tiny_root.bin": voice({"config.json": (tiny / "config.json").read_bytes()}),
        "legacy_root.bin": voice({"config.json": legacy_root.encode(),
                                  "sentence_tokenizer/config.json": tokenizer.encode()}),
        "taco_b.bin": voice(component("acoustic", model / "taco_b")),
        "hifi_small.bin": voice(component("vocoder", model / "hifi_small")),
        "vocos_small.bin": voice(component("vocoder", model / "vocos_small")),
        "homograph_small.bin": voice(component("homograph", text / "homograph_small",
                                               ("config.json", "tokenizer.json", "model.safetensors"))),
        "bert_missing.bin": voice(component("homograph", text / "bert_missing")),
        "stress_extra.bin": voice(component("stress", text / "stress_extra")),
        "stress_flat_zero.bin": voice(component("stress", text / "stress_flat_zero")),
        "g2p_tie.bin": voice(component("g2p", text / "g2p_tie")),
        "g2p_end_first.bin": voice(component("g2p", text / "g2p_end_first")),
    }


def ext_dict_inputs():
    # Numbers-to-words dictionary, word list, words (none: the target's own).
    n2w = (ROOT / "sonaro/text/tests/data/num2words_ru.json").read_bytes()
    full = json.loads(n2w)
    small = dict(full, MORPHEMS=dict(list(full["MORPHEMS"].items())[:6]))
    word_list = "кот\tKOT\nодин\n\n\t\t\nдва\tDVA\nдва\tTWO\nтри\tTRI\r\nпес\t\tPES\textra\n\tлев\tLEV\nЁж\tYOZH"
    return {
        "full.bin": SEPARATOR.join([n2w, "london\tЛОНДОН\nparis\tПАРИЖ\n".encode()]),
        "small.bin": SEPARATOR.join([json.dumps(small, ensure_ascii=False, sort_keys=True).encode(), word_list.encode(),
                                     "Ёж\nкот!\n21\n1999\n7%\nab@cd.ru\nпес-лев\n".encode()]),
        "no_numbers.bin": SEPARATOR.join([b"", b"london\tLONDON\n", b"London\nparis\n"]),
    }


def pron_dict_inputs():
    # Symbol list (read as symbols and as grapheme rules), word list, grapheme labels, words.
    def join(*parts):
        return SEPARATOR.join(p.encode() for p in parts)
    return {
        "symbols.bin": join("A\nB\n<BLK>\nC_E\nA\n\n", "AB A B\nab B\nx <BLK>\nw A C_E\n", "a\nб\na\n",
                            "AB\nX\nW\nq\n"),
        "rules.bin": join("а A\nб B\nc <C>\n-\tD\n", "АБ A B_E\nc <C>\n", "а\nб\nc\n",
                          "аб\nаб.\nc-а\nб’а\nzz\n"),
        "bad_lines.bin": join("a A x\nb B\n", "W A\nlonely\n", "", "W\n"),
        "crlf.bin": join("A\r\nB\r\n", "W A\r\n", "a\r\n", "W\r\n"),
    }


def legacy_front_end_configs():
    pipeline = lambda members, mode="FILE", root="": (
        '{"version": "0.5.0", %s"pipeline": {"mode": "%s", "pcm": {"type": "pcm"}, %s}, "processors": {%s}}'
        % (root, mode, ", ".join('"%s": {"type": "%s"}' % (name, kind) for name, kind, _ in members),
           ", ".join('"%s": %s' % (name, settings) for name, _, settings in members))).encode()
    return {
        "fft.json": pipeline([("spec", "fft", '{"rate": 16000, "fft_size": 512, "freq_band": "[100,7000]"}')]),
        "fft_8k.json": pipeline([("spec", "fft", '{"rate": 8000, "fft_size": 256, "window_len": 0.03}')], "STREAM"),
        "fbank_stream.json": pipeline([("fb", "fbank", '{"nflt": 40, "rnd_vtln": "[0.9,1.1]"}')], "STREAM",
                                      '"pitch_range": "[60,400]", "freq_range": "[100,7000]", '),
        "mfcc_file.json": pipeline([("fb", "mfcc", '{"nflt": 23}')], "FILE", '"rate": 8000, "fft_size": 256, '),
        "vad.json": pipeline([("v", "vad", '{"mode": 2, "frame": 0.02}')], "FILE", '"feat": {"rate": 16000}, '),
        "seg_fft.json": pipeline([("s", "seg", '{"seg_size": 0.3, "tail": 0.2, "voiced_th": 0.2}'),
                                  ("spec", "fft", "{}")], "STREAM", '"feat": {"rate": 16000}, '),
    }


def write(folder, files):
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zarc", required=True, help="the built zarc tool")
    zarc = parser.parse_args().zarc
    config = member(zarc, "config.json")
    bpe = member(zarc, "numbers.bpe")
    lm_bin = member(zarc, "numbers.lm.bin")
    speech = recording_samples(4000)
    small_wav = wav_bytes(speech)
    read = lambda folder, name: (folder / name).read_bytes()

    corpus = {
        "json_document": {"config.json": config, "bpe_rand_0.json": read(LM_DATA, "bpe_rand_0.json")[:4096],
                          "values.json": b'{"a": [1, -2.5e3, true, null, "\\u00e9\\n"], "b": {"c": {}}}'},
        "config": {"config.json": config},
        "model_recognition": {"config.json": config},
        "zarc_archive": {"config_bpe.zip": stored_zip([("config.json", config), ("numbers.bpe", bpe)]),
                         "folder.zip": stored_zip([("a/", b""), ("a/b", b"line one\nline two\n")])},
        "wav_pcm": {"plain.wav": b"\n" + small_wav, "marks.wav": b"#0.05#0.2\n" + small_wav,
                    "list_chunk.wav": b"#0.1\n" + wav_bytes(speech[:800], extra_chunk=(b"LIST", b"INFOabc")),
                    "stereo.wav": b"\n" + wav_bytes(speech[:800], channels=2)},
        "wav_host": {"plain.wav": small_wav, "list_chunk.wav": wav_bytes(speech[:800], extra_chunk=(b"LIST", b"x"))},
        "numpy_tensor": {n: read(NN_DATA, n) for n in ["lstm_T1.input.npy", "embedding.input.npy",
                                                        "conv_pooled.expected.npy"]},
        "network_description": {n: read(NN_DATA, n) for n in ["mlp.numpy", "ctx_window.numpy", "layernorm.numpy",
                                                               "embedding.numpy", "conv2d_wide_right_pad.numpy",
                                                               "gru_T1.numpy", "splice.numpy"]},
        # A legacy description, the separator, the network's option text.
        "legacy_network_description": {
            **{n: read(LEGACY_NN_DATA, n) for n in ["all_kinds.numpy", "conv1d_k3_d2_s1.numpy",
                                                    "conv2d_replicate_relu.numpy", "residual_mul.numpy"]},
            "flip_lstm.numpy": SEPARATOR.join([read(LEGACY_NN_DATA, "flip_lstm.numpy"),
                                               b"flip=1,2;iflip=0;multithread_pass=1;lstm_fade=0.5"]),
            # Then the values of the rows the network runs.
            "conv1d_values.numpy": SEPARATOR.join([read(LEGACY_NN_DATA, "conv1d_k3_d2_s1.numpy"), b"",
                                                   bytes(range(0, 256, 7))])},
        "arpa_text": {n: read(LM_DATA, n) for n in ["lm_small.arpa", "lm_crlf.arpa", "lm_tabs.arpa"]},
        "lm_binary": {n: read(LM_DATA, n) for n in ["lm_small.f32.lm.bin", "lm_small.f16.lm.bin",
                                                     "lm_small.arpa.bin"]},
        "bpe_model": {"numbers.bpe": bpe, **{n: read(LM_DATA, n) for n in ["bpe_rand_0.bpe", "bpe_rand_1.bpe"]}},
        "lm_component": {
            "numbers.dec": SEPARATOR.join([bpe, lm_bin, b"", "один 2\nдва\nтри x\n".encode()]),
            "small.dec": SEPARATOR.join([read(LM_DATA, "bpe_rand_0.bpe"), b"", read(LM_DATA, "lm_small.arpa.bin"),
                                         b""]),
        },
        # The legacy component's rules, models, stop words and dictionary files.
        "legacy_lm_component": {
            "rules_multi.dec": SEPARATOR.join([b"W a\n0 b\n1 c\n2 d\n", read(LM_DATA, "lm_small.f32.lm.bin"), b"",
                                               b"w01 2\nw02 x\n", b"", b""]),
            "files_fixed.dec": SEPARATOR.join([b"", b"", read(LM_DATA, "lm_small.arpa.bin"), b"",
                                               b"W00 x y\nW01 y\n", b"SIL\nUNK\nx\ny\n"]),
            "rules_only.dec": SEPARATOR.join([b"W a\n", b"", b"", b"", b"", b""]),
            # Words the rules cannot spell: numbers, addresses, compounds.
            "numbers_words.dec": SEPARATOR.join([
                "W a\nд d\nв v\nа a\nо o\nи i\nн n\nт t\nц c\nс s\nр r\nе e\nм m\nь j\n".encode(),
                unigram_lm_bin(["W", "21", "1999", "7%", "ivan@mail.ru", "www.example.org", "два-3", "12.05.2021"]),
                b"", b"", b"", b""]),
        },
        # The legacy self-test's recording, the separator, its reference text.
        "self_test_recording": {
            "canonical.bin": SEPARATOR.join([wav_bytes(speech[:400]), b"hello\r\n\n  world\t\n"]),
            "stereo_odd.bin": SEPARATOR.join([wav_bytes(speech[:400], channels=2) + b"\x07", b"  \t\n"]),
            "eight_bit.bin": SEPARATOR.join([eight_bit_wav(speech[:400]), b"ref"]),
            "short_header.bin": SEPARATOR.join([wav_bytes(speech[:400])[:30], b"ref"]),
            "no_text.bin": wav_bytes(speech[:400]),
        },
        # Legacy models' front-end settings (the pipeline "pipeline").
        "legacy_front_end": legacy_front_end_configs(),
        "bert_tokenizer": tokenizer_texts(),
        "homograph_text": homograph_texts(),
        "lev_texts": lev_inputs(),
        "synthesis_model_directory": voice_inputs(),
        "lm_ext_dict": ext_dict_inputs(),
        "legacy_arpa_text": {**{n: read(LM_DATA, n) for n in ["lm_small.arpa", "lm_crlf.arpa"]},
                             "no_empty_line.arpa": b"\\data\\\nngram 1=3\nngram 2=1\n\\1-grams:\n-1 <unk>\n"
                                                   b"-.5 <s> -0.25\n-2. </s>\n\\2-grams:\n-0.30103 <s> </s>\n\\end\\\n"},
        # Words given to the legacy extension dictionary, one a line.
        "legacy_lm_ext_word": {
            "words.txt": "\n".join(["ivan@mail.ru", "12", "санкт-петербург", "+7 (000) 000-00-00", "hello",
                                    "a+b c+d_e+f", "ab7+", "www.example.org/a_b", "3,25%", "12.05.2021",
                                    "1999-й", "x1y2z3", "2-3-4-5-6-7-8-9-10-11", "@", ""]).encode()},
        "legacy_transforms_dict": {
            "num2words_ru.json": (ROOT / "sonaro/text/tests/data/num2words_ru.json").read_bytes(),
            "keys.json": '{"UNITS": {"007": "семь", "-3": "минус три", " 12a": "x"}, "SYMBOLS": {"@a": "b"}}'.encode()},
        "pron_dict": pron_dict_inputs(),
        "phrase_lm": {"weighted.txt": "1.5\tодин два\n0\tсто\n-2\tдвести три\n".encode(),
                      "plain.txt": "один\nдва три четыре\n\n".encode()},
    }
    repro = {
        "wav_pcm": {"huge_end_mark.wav": b"#0#" + b"9" * 30 + b"\n" + wav_bytes(speech[:1600]),
                    "mark_no_number.wav": b"#0x\n" + wav_bytes(speech[:160])},
        "arpa_text": {"blank_first_ngram_line.arpa": b"\\data\\\nngram 1=3\n\n   \n",
                      "blank_later_line.arpa": b"\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <unk>\n\t \n",
                      "trigram_among_unigrams.arpa":
                          b"\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <unk>\n-1 <s>\n-1 </s>\n-1 a b c\n\\end\\\n",
                      "malformed_header.arpa": b"\\data\\\nngram 1=3\n\n\\1->\n-1 <unk>\n-1 <s>\n-1 </s>\n"},
        "lm_binary": {"bigram_id_beyond_words.lm.bin": one_bigram_lm_bin(0x7ffffff0, 1)},
        "numpy_tensor": {"empty_rows.npy": npy("(2147483647, 0)", []),
                         # No final newline: the header's read ends the file.
                         "empty_rows_at_end.npy": npy("(2147483647, 0)", [])[:-1]},
        "zarc_archive": {"strong_encryption.zip": flagged_zip("config.json", b'{"version": "v.1.0.0"}', 0x41)},
        "tflite_model": {n + ".tflite": read(BLUR_OPS, n + ".tflite")
                         for n in ["bad_no_options_" + k for k in ["conv", "dw", "pool", "add", "mul", "resize"]]},
        "bpe_model": {"doubling_merges.bpe": doubling_bpe(40),
                      "no_word_marker.bpe": b"1 0\n97 0\n",
                      "id_without_recipe.bpe": b"2 0\n9601 0\n97 1\n-1 0 -1 -1\n",
                      "id_beyond_vocabulary.bpe": b"2 1\n9601 0\n97 1\n0 1 3\n"},
        "lm_component": {"doubling_merges.dec": doubling_bpe(40)},
        # One long word of single-letter pieces: each piece retried every
        # longer candidate.
        "bert_tokenizer": {"long_word.txt": b"a" * 8000},
    }
    # Other generators own the remaining targets' folders: replace only ours.
    for kind, sets in (("corpus", corpus), ("repro", repro)):
        for target, files in sets.items():
            shutil.rmtree(FUZZ / kind / target, ignore_errors=True)
            write(FUZZ / kind / target, files)


if __name__ == "__main__":
    main()
