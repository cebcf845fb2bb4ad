#!/usr/bin/python3
"""Time per detect call of the Python module orvo next to the C++ library's
(orvo_bench), on the same sixteen buffers, in one build folder:

    bench/orvo_module_bench.py build/host

Prints figures and asserts nothing; a sanitized build's figures say little.
"""

import json
import os
import subprocess
import sys
import time

import numpy as np


def buffers():
    """The sixteen buffers orvo_bench scores: whole-number readings from the same generator."""
    r = 12345
    out = []
    for _ in range(16):
        b = np.empty(768, dtype=np.float32)
        for i in range(768):
            r = (r * 1103515245 + 12345) & 0xFFFFFFFF
            noise = ((r >> 16) % 41) - 20
            base = 256 if i % 3 == 2 else (-30 if i % 3 == 1 else 12)
            b[i] = base + noise
        out.append(b.reshape(256, 3))
    return out


def python_ns_per_detect(orvo, calls=200000, repeats=5):
    set_ = buffers()
    best = float("inf")
    with orvo.Detector() as d:
        d.init()
        for b in set_[:10]:
            d.learn(b)
        for _ in range(repeats):
            start = time.perf_counter_ns()
            for k in range(calls):
                d.detect(set_[k & 15])
            best = min(best, (time.perf_counter_ns() - start) / calls)
    return best


def cpp_ns_per_detect(bench):
    done = subprocess.run([bench, "--benchmark_filter=BM_Detect", "--benchmark_format=json"], capture_output=True,
                          text=True, check=True)
    run = json.loads(done.stdout)["benchmarks"][0]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6}[run["time_unit"]]
    return run["real_time"] * scale


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: bench/orvo_module_bench.py BUILD_DIR")
    build = argv[0]
    sys.path.insert(0, os.path.join(build, "python"))
    import orvo

    cpp = cpp_ns_per_detect(os.path.join(build, "bench", "orvo_bench"))
    python = python_ns_per_detect(orvo)
    print(f"detect, C++ library (orvo_bench):  {cpp:8.0f} ns per call")
    print(f"detect, Python module orvo:        {python:8.0f} ns per call ({python / cpp:.1f} times)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
