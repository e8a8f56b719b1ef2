"""Helpers for the reference scripts that time our benchmark executables
beside their peer in alternating rounds (both see the same machine load)."""

import json
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def bench_executable(name, argv):
    """argv[1] if given, else $SONARO_BENCH_DIR/name, else build-release/bench/name;
    None when it is not there."""
    exe = argv[1] if len(argv) > 1 else os.path.join(
        os.environ.get("SONARO_BENCH_DIR", os.path.join(ROOT, "build-release", "bench")), name)
    return exe if os.access(exe, os.X_OK) else None


def bench_seconds(exe, name_filter, min_time=0.3):
    """CPU seconds per iteration of each benchmark run by name_filter, by name;
    skipped benchmarks are left out."""
    # The engine logs to standard output, so the results go to a file.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([exe, f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                        f"--benchmark_min_time={min_time}", f"--benchmark_filter={name_filter}"],
                       check=True, capture_output=True)
        results = json.load(open(out.name))
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return {b["name"]: b["cpu_time"] * scale[b["time_unit"]]
            for b in results["benchmarks"] if not b.get("error_occurred")}


def ratio_text(ours, theirs):
    """'ours X ms  ratio R' from lists of seconds (medians), or '' without ours."""
    if not ours:
        return ""
    mine, peer = statistics.median(ours), statistics.median(theirs)
    return f"  ours {mine * 1e3:8.3f} ms  ratio {mine / peer:5.2f}"


def peer_cpu_seconds(fn, min_seconds=0.5):
    """CPU seconds per call of fn, as our benchmarks report theirs, so that waiting for a
    core on a loaded machine counts on neither side."""
    fn()
    runs, start = 0, time.process_time()
    while True:
        fn()
        runs += 1
        elapsed = time.process_time() - start
        if elapsed >= min_seconds:
            return elapsed / runs
