"""orvo.Detector makes the crosscheck's call sequences with the answers the
library gives them: the same buffers (NaNs, infinities and subnormals
among them), the same statuses and similarities."""

import struct

import numpy as np
import orvo
from conftest import tool
import subprocess

# The families of sequences made of library calls alone (the others also
# set the state record or the sensitivity directly).
FAMILIES = ("motion_", "constant_buffers", "all_zero_buffers", "x_axis_always_zero", "special_values_in_detection",
            "learn_all_", "second_init", "learning_resumed_after_detection")
VALUES = 256 * 3


def sequences(path):
    """{name: [(call, buffer or None, status, similarity or None)]}, from the calls file."""
    data = open(path, "rb").read()
    out = {}
    calls = None
    at = 0
    while at < len(data):
        kind = chr(data[at])
        at += 1
        if kind == "Q":
            (length,) = struct.unpack_from("<H", data, at)
            calls = out.setdefault(data[at + 2:at + 2 + length].decode(), [])
            at += 2 + length
            continue
        buffer = None
        if kind in "LD":
            buffer = np.frombuffer(data, dtype=np.float32, count=VALUES, offset=at).copy()
            at += 4 * VALUES
        status = data[at]
        at += 1
        similarity = None
        if kind == "D":
            similarity = data[at]
            at += 1
        calls.append((kind, buffer, status, similarity))
    return out


def test_the_crosschecks_call_sequences(tmp_path):
    path = tmp_path / "calls.bin"
    subprocess.run([tool("ORVO_CROSSCHECK_CALLS"), str(path)], check=True)
    chosen = {name: calls for name, calls in sequences(path).items()
              if name.startswith(FAMILIES) and calls and calls[0][0] == "I"}
    assert any(name.startswith("motion_seed_") for name in chosen), sorted(chosen)
    assert any(name.startswith("special_values") for name in chosen), sorted(chosen)
    detections = 0
    with orvo.Detector() as d:
        for name, calls in chosen.items():
            for i, (kind, buffer, status, similarity) in enumerate(calls):
                where = f"{name}, call {i}"
                if kind == "I":
                    assert d.init() == status, where
                elif kind == "L":
                    assert d.learn(buffer) == status, where
                else:
                    assert d.detect(buffer) == (status, similarity), where
                    detections += 1
    assert detections > 100
