#!/usr/bin/python3
"""The trailing silence the training features keep, and the short sets being held out.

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
        cls.train = set(corpus.phrases()[0])
        cls.singles = {number_words(n) for n in range(1000)}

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


if __name__ == "__main__":
    unittest.main()
