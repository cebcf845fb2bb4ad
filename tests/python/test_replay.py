"""orvo.replay and orvo.read_recording against orvo-replay: the same buffers,
statuses, similarities and deviations, bit for bit."""

import csv
import io

import numpy as np
import orvo
import pytest
from conftest import run

SPEED = "Rotation Speed Percentage=60"


def replay_tool(*args):
    status, out, err = run("ORVO_REPLAY", *args)
    assert status == 0, err
    return list(csv.DictReader(io.StringIO(out)))


def assert_same(got, rows):
    assert len(got["status"]) == len(rows)
    for i, row in enumerate(rows):
        assert got["learning"][i] == (row["phase"] == "learn")
        assert orvo.status_name(int(got["status"][i])) == row["status"]
        if row["phase"] == "detect":
            assert int(got["similarity"][i]) == int(row["similarity"])
        deviations = [row[f"dev_{a}{h}"] for a in "xyz" for h in "12"]
        if deviations[0]:
            # orvo-replay writes the shortest text that reads back as the same float.
            np.testing.assert_array_equal(got["deviations"][i], np.array(deviations, dtype=np.float64).astype(np.float32))
        else:
            assert np.isnan(got["deviations"][i]).all()


def test_the_fan_replays_as_orvo_replay_replays_it(fan):
    rows = replay_tool("--scale", "256", "--where", SPEED, "--explain", fan)
    recording = orvo.read_recording(fan, scale=256, where=[SPEED])
    got = orvo.replay(recording["samples"])
    assert_same(got, rows)
    assert [int(row["line"]) for row in rows] == [int(recording["lines"][i]) for i in got["first_sample"]]


def test_values_in_g_scaled_in_python_give_the_same(fan):
    rows = replay_tool("--scale", "256", "--where", SPEED, "--explain", fan)
    table = np.genfromtxt(fan, delimiter=",", skip_header=1)
    picked = table[table[:, 1] == 60][:, 2:5]
    assert_same(orvo.replay(picked, scale=256), rows)


def test_runs_keep_buffers_apart_as_run_column_does(fan):
    rows = replay_tool("--scale", "256", "--where", SPEED, "--run-column", "Sensor Configuration", "--explain", fan)
    recording = orvo.read_recording(fan, scale=256, where=[SPEED], attach=["Sensor Configuration"])
    runs = recording["attached"]["Sensor Configuration"]
    got = orvo.replay(recording["samples"], runs=runs)
    assert_same(got, rows)
    assert got["warnings"][0].startswith("run 1 ends with 184 samples")
    with pytest.raises(ValueError, match="more than one run: run 1 .* and run 2"):
        orvo.replay(recording["samples"], runs=runs, learn=12)
    assert len(orvo.replay(recording["samples"], runs=runs, learn=12, learn_across_runs=True)["status"]) == 33


def test_readings_that_are_no_readings_are_refused():
    cases = [
        (np.array([[1.5, 0, 0]]), {}, "sample 0, x: 1.5 is not a whole number"),
        (np.array([[0, 40000, 0]]), {}, "sample 0, y: 40000 is outside -32768..32767"),
        (np.array([[0, 0, 200.0]]), {"scale": 256}, "sample 0, z: 200 times 256 rounds to 51200, outside"),
        (np.array([[0, 0, np.nan]]), {}, "sample 0, z: not a finite number"),
        (np.zeros((4, 2)), {}, r"an \(N, 3\) array"),
        (np.zeros((4, 3)), {"scale": 0.0}, "the scale must be a positive finite number"),
    ]
    for samples, options, message in cases:
        with pytest.raises(ValueError, match=message):
            orvo.replay(samples, **options)


def test_a_recording_that_cannot_be_read_says_why():
    with pytest.raises(ValueError, match="/nonexistent.csv: cannot open"):
        orvo.read_recording("/nonexistent.csv")
