"""Where the training scripts keep their data unless told otherwise: a folder the user owns.

$DATA_DIR when set, else "data" in the cache that scripts/install-deps keeps the blur model in
($SONARO_MODEL_CACHE, by default ~/.cache/sonaro).
"""

import os


def data_root():
    if os.environ.get("DATA_DIR"):
        return os.environ["DATA_DIR"]
    cache = os.environ.get("SONARO_MODEL_CACHE") or os.path.join(os.path.expanduser("~"), ".cache", "sonaro")
    return os.path.join(cache, "data")


def data_path(*parts):
    return os.path.join(data_root(), *parts)
