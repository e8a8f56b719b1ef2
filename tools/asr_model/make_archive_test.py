#!/usr/bin/python3
"""make_archive.py --config-only on an archive in the training numbering puts the engine test's
references in the archive's numbering once: references already in it stay as they are.

    /usr/bin/python3 tools/asr_model/make_archive_test.py
"""
import os
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "nn"))

import make_archive  # noqa: E402
import numpy_net as nd  # noqa: E402
from tokens import ARCHIVE_ORDER, TOKENS  # noqa: E402


def log_softmax(z):
    q = z - z.max(axis=1, keepdims=True)
    return q - np.log(np.exp(q).sum(axis=1, keepdims=True))


class RenumberReferences(unittest.TestCase):
    def setUp(self):
        rng = np.random.RandomState(6)
        self.weight = rng.randn(len(TOKENS), 3).astype(np.float32)
        self.bias = rng.randn(len(TOKENS)).astype(np.float32)
        # The archive's network: one output layer, its rows in the archive's numbering.
        self.network = (nd.layer_line("vantor:log_softmax", 3, len(TOKENS)) + nd.tensor_record(self.weight)
                        + nd.tensor_record(self.bias))
        self.dir = tempfile.TemporaryDirectory()
        self.refs = self.dir.name
        self.rows = rng.randn(7, 3).astype(np.float32)
        self.archive_logp = log_softmax(self.rows.astype(np.float64) @ self.weight.T + self.bias).astype("<f4")
        np.save(os.path.join(self.refs, "u.cms.npy"), self.rows)

    def tearDown(self):
        self.dir.cleanup()

    def run_twice(self, logp):
        path = os.path.join(self.refs, "u.logp.npy")
        np.save(path, logp)
        results = []
        for _ in range(2):
            make_archive.renumber_references(self.refs, self.network)
            results.append(np.load(path))
        return results

    def test_either_numbering_ends_in_the_archives_after_one_run_and_stays(self):
        cases = {"archive": self.archive_logp, "training": self.archive_logp[:, ARCHIVE_ORDER]}
        for name, logp in cases.items():
            with self.subTest(name):
                once, twice = self.run_twice(np.ascontiguousarray(logp))
                np.testing.assert_allclose(once, self.archive_logp, atol=1e-6)
                np.testing.assert_array_equal(twice, once)

    def test_references_of_another_network_are_refused_untouched(self):
        other = np.ascontiguousarray(self.archive_logp[::-1])
        path = os.path.join(self.refs, "u.logp.npy")
        np.save(path, other)
        with self.assertRaises(SystemExit):
            make_archive.renumber_references(self.refs, self.network)
        np.testing.assert_array_equal(np.load(path), other)


if __name__ == "__main__":
    unittest.main()
