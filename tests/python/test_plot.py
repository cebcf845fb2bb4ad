"""orvo-plot's images: PNG or SVG of the size asked for, made again alike
from the same data and otherwise from other data."""

import os
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from conftest import tool


def plot(*args):
    done = subprocess.run([sys.executable, tool("ORVO_PLOT"), *args], capture_output=True, text=True, check=False)
    return done.returncode, done.stderr


def plot_each(requests):
    """orvo-plot once per list of arguments, the runs side by side (most of
    each run is matplotlib starting); their (status, stderr) in order."""
    with ThreadPoolExecutor(max_workers=len(requests)) as pool:
        return list(pool.map(lambda args: plot(*args), requests))


def png_size(path):
    data = open(path, "rb").read(33)
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def svg_size(path):
    text = open(path, encoding="utf-8").read()
    root = re.search(r"<svg\b[^>]*>", text).group(0)
    width = re.search(r'\bwidth="([0-9.]+)px"', root)
    height = re.search(r'\bheight="([0-9.]+)px"', root)
    assert text.rstrip().endswith("</svg>")
    return float(width.group(1)), float(height.group(1))


def recording(path, swing_from):
    """A recording of 30 buffers whose y axis swings wider from buffer `swing_from` on."""
    j = np.arange(256 * 30)
    b = j // 256
    w = (j * 37 + b * 11) % 41 - 20
    swing = np.where((b >= swing_from) & (j % 40 == 3), 80, 0)
    rows = np.stack([100 + w, -50 + w + swing, 256 + j % 9], 1)
    np.savetxt(path, rows, fmt="%d", delimiter=",", header="x,y,z", comments="")
    return path


def test_replay_images_have_the_size_asked_for_and_follow_the_data(tmp_path):
    healthy = recording(tmp_path / "healthy.csv", swing_from=30)
    failing = recording(tmp_path / "failing.csv", swing_from=15)
    out = {}
    requests = []
    for name, source in (("healthy", healthy), ("again", healthy), ("failing", failing)):
        for ext, size in ((".png", "640x480"), (".svg", "800x500")):
            path = str(tmp_path / (name + ext))
            requests.append([str(source), "--out", path, "--size", size])
            out[name + ext] = path
    for status, err in plot_each(requests):
        assert status == 0, err
    assert png_size(out["healthy.png"]) == (640, 480)
    assert svg_size(out["healthy.svg"]) == (800, 500)
    for ext in (".png", ".svg"):
        same = open(out["healthy" + ext], "rb").read() == open(out["again" + ext], "rb").read()
        assert same, "the same data drew another image"
        assert open(out["healthy" + ext], "rb").read() != open(out["failing" + ext], "rb").read()


def test_evaluation_images_of_the_fan(tmp_path, fan):
    path = str(tmp_path / "fan.png")
    status, err = plot("--scale", "256", "--group", "Rotation Speed Percentage", "--normal",
                       "Sensor Configuration=1", "--where", "Rotation Speed Percentage>=90", fan, "--out", path,
                       "--size", "1000x700")
    assert status == 0, err
    assert png_size(path) == (1000, 700)
    assert os.path.getsize(path) > 10000


def test_bad_requests_give_one_error(tmp_path):
    source = str(recording(tmp_path / "rec.csv", swing_from=30))
    # Each request with an image path of its own: the runs go side by side.
    out = [tmp_path / "x.jpg", tmp_path / "1.png", tmp_path / "2.png", tmp_path / "3.png"]
    cases = [
        ([source, "--out", str(out[0])], "must end in .png or .svg"),
        ([source, "--out", str(out[1]), "--size", "640"], "is not WIDTHxHEIGHT"),
        ([source, source, "--out", str(out[2])], "without --normal, give one recording"),
        ([source, "--out", str(out[3]), "--normal", "cfg=1"], "no column named 'cfg'"),
    ]
    results = plot_each([args for args, _ in cases])
    for (args, message), (status, err), path in zip(cases, results, out):
        assert status != 0
        assert message in err, err
        assert not os.path.exists(path)
        assert not os.path.exists(path.with_suffix(".png"))
