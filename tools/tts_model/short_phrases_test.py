#!/usr/bin/python3
"""The trailing silence the training features keep, the short sets being held out, and every
number word's share of the training texts.

    /usr/bin/python3 tools/tts_model/short_phrases_test.py
"""
import math
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import corpus  # noqa: E402
import features  # noqa: E402
import short_phrases  # noqa: E402
import word_coverage  # noqa: E402
from numbers_ru import number_words  # noqa: E402


def tone_then_silence(tone_samples, silence_samples):
    t = torch.arange(tone_samples) / features.SAMPLE_RATE
    return torch.cat([0.3 * torch.sin(2 * math.pi * 440 * t), torch.zeros(silence_samples)])


class TrimTail(unittest.TestCase):
    def test_keeps_the_tail_frames_after_the_speech(self):
        tone = 6615  # 0.3 s
        trimmed = features.trim_tail(tone_then_silence(tone, 11025))
        # A frame counts as voiced while its 1024-sample window, centred on it, reaches the tone.
        kept = trimmed.shape[0] - tone
        self.assertGreaterEqual(kept, features.TAIL_FRAMES * features.HOP)
        self.assertLessEqual(kept, (features.TAIL_FRAMES + 3) * features.HOP)
        self.assertEqual(trimmed.shape[0] % features.HOP, 0)

    def test_leaves_a_recording_with_less_silence_whole(self):
        audio = tone_then_silence(6615, 512)
        self.assertTrue(torch.equal(features.trim_tail(audio), audio))

    def test_refuses_a_recording_without_speech(self):
        with self.assertRaises(RuntimeError):
            features.trim_tail(torch.zeros(22050))


class HeldOut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.train_list, cls.test = corpus.phrases()
        cls.train = set(cls.train_list)
        cls.singles = {number_words(n) for n in range(1000)}

    def test_no_test_phrase_is_trained_on_and_no_text_twice(self):
        self.assertEqual(len(self.train), len(self.train_list))
        self.assertFalse(self.train & set(self.test))

    def test_two_word_texts_are_two_numbers_never_trained_on(self):
        pairs = [i[2] for i in short_phrases.evaluation_items() if i[0] == "two words"]
        self.assertEqual(len(pairs), short_phrases.EVAL_PAIRS)
        for t in pairs:
            self.assertEqual(len(t.split()), 2, t)
            self.assertNotIn(t, self.train)
            self.assertNotIn(t, self.singles)

    def test_loop_items_are_not_trained_on_nor_scored_by_the_evaluation(self):
        rows = short_phrases.loop_items()
        self.assertEqual(len({r[0] for r in rows}), len(rows))
        evaluated = {i[2] for i in short_phrases.evaluation_items() if i[0] == "two words"}
        for pid, text, words in rows:
            self.assertNotIn(words, self.train, pid)
            self.assertLessEqual(len(words.split()), 2 if pid[:2] != "dg" else 7, pid)
            if pid.startswith("tw"):
                self.assertNotIn(text, evaluated, pid)
        kinds = {pid[:2] for pid, _, _ in rows}
        self.assertEqual(kinds, {"te", "tw", "dg"})

    def test_every_number_is_scored_alone_once_under_its_kind(self):
        alone = [i for i in short_phrases.evaluation_items() if i[0] in ("units", "teens", "tens", "hundreds")]
        self.assertEqual([i[2] for i in alone], [number_words(n) for n in range(1000)])
        self.assertEqual([i[0] for i in alone].count("teens"), 10)
        self.assertEqual([i[0] for i in alone].count("units"), 10)


class WordCoverage(unittest.TestCase):
    def test_every_number_word_stands_in_a_few_hundred_training_texts(self):
        train, _ = corpus.phrases()
        words = {w for n in range(1000) for w in number_words(n).split()}
        self.assertEqual(len(words), 37)
        for w in sorted(words):
            holding = sum(w in t.split() for t in train)
            self.assertGreaterEqual(holding, word_coverage.WORD_TEXTS, w)
            # Lone and paired: a word first and a word last in a two-word text.
            self.assertGreaterEqual(sum(t.split()[:1] == [w] and len(t.split()) == 2 for t in train), 20, w)
            self.assertGreaterEqual(sum(t.split()[-1:] == [w] and len(t.split()) == 2 for t in train), 20, w)

    def test_short_texts_are_a_good_share_of_training(self):
        train, _ = corpus.phrases()
        self.assertGreaterEqual(sum(len(t.split()) <= 2 for t in train), len(train) // 7)

    def test_the_recognition_plan_comes_first_unchanged(self):
        train, test = corpus.phrases()
        base_train, base_test = corpus.recognition_phrases()
        self.assertEqual(train[:len(base_train)], base_train)
        self.assertEqual(test, base_test)


if __name__ == "__main__":
    unittest.main()
