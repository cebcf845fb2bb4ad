"""orvo.evaluate_recordings and orvo.evaluate against orvo-eval: the same
figures, through the same code."""

import json

import numpy as np
import orvo
import pytest
from conftest import run

OPTIONS = ["--scale", "256", "--group", "Rotation Speed Percentage", "--normal", "Sensor Configuration=1"]


def without_buffers(answer):
    out = dict(answer)
    out.pop("warnings")
    out["groups"] = [{k: v for k, v in g.items() if k != "buffers"} for g in answer["groups"]]
    return out


def test_recordings_evaluate_as_orvo_eval_evaluates_them(fan):
    status, out, err = run("ORVO_EVAL", *OPTIONS, "--json", fan)
    assert status == 0, err
    got = orvo.evaluate_recordings([fan], "Sensor Configuration=1", group=["Rotation Speed Percentage"], scale=256)
    assert without_buffers(got) == json.loads(out)
    assert [f"orvo-eval: warning: {w}\n" for w in got["warnings"]] == err.splitlines(keepends=True)
    # Each group's buffers, in the order of the input: ten learnt, the rest scored.
    for g in got["groups"]:
        b = g["buffers"]
        assert b["learnt"].sum() == 10
        scored = ~b["learnt"]
        assert (b["status"][scored] == orvo.ORVO_OK).all()
        for label in g["labels"]:
            mine = scored & (np.array(b["label"]) == label["label"])
            assert b["similarity"][mine].mean() == label["mean"]


def test_arrays_evaluate_as_their_recording(fan):
    recording = orvo.read_recording(fan, scale=256, attach=["Rotation Speed Percentage", "Sensor Configuration"])
    labels = recording["attached"]["Sensor Configuration"]
    speeds = recording["attached"]["Rotation Speed Percentage"]
    from_file = orvo.evaluate_recordings([fan], "Sensor Configuration=1", group=["Rotation Speed Percentage"],
                                         scale=256)
    by_value = orvo.evaluate(recording["samples"], labels, "1", groups={"Rotation Speed Percentage": speeds})
    by_flags = orvo.evaluate(recording["samples"], labels, [label == "1" for label in labels], groups=speeds)
    for answer in (by_value, by_flags):
        assert [g["labels"] for g in answer["groups"]] == [g["labels"] for g in from_file["groups"]]
        for mine, theirs in zip(answer["groups"], from_file["groups"]):
            np.testing.assert_array_equal(mine["buffers"]["similarity"], theirs["buffers"]["similarity"])
            np.testing.assert_array_equal(mine["buffers"]["deviations"], theirs["buffers"]["deviations"])
    assert by_value["group_columns"] == ["Rotation Speed Percentage"]
    assert by_flags["group_columns"] == ["group"]


def test_bad_input_gives_orvo_evals_message(fan):
    cases = [
        ({"normal": "Sensor Configuration"}, "--normal 'Sensor Configuration' is not COLUMN=VALUE"),
        ({"group": ["Speed"]}, "--group: no column named 'Speed' in the header"),
        ({"where": ["Rotation Speed Percentage=33"]}, "no samples pass the filters"),
        ({"normal": "Sensor Configuration=7"}, "no buffer meets --normal 'Sensor Configuration=7'"),
        ({"learn": 9}, "learn must be at least 10"),
    ]
    for change, message in cases:
        options = {"normal": "Sensor Configuration=1", "scale": 256, **change}
        normal = options.pop("normal")
        with pytest.raises(ValueError, match=message):
            orvo.evaluate_recordings([fan], normal, **options)


def test_arrays_of_other_lengths_are_refused():
    samples = np.zeros((512, 3), dtype=np.int16)
    with pytest.raises(ValueError, match="labels has 3 values for 512 samples"):
        orvo.evaluate(samples, ["a"] * 3, "a")
    with pytest.raises(ValueError, match="runs has 2 values for 512 samples"):
        orvo.evaluate(samples, ["a"] * 512, "a", runs=[1, 2])


def test_runs_keep_learning_within_one():
    j = np.arange(256 * 12)
    samples = np.stack([100 + (j * 37) % 41, -50 + (j * 11) % 23, 256 + j % 9], 1)
    runs = ["a"] * (256 * 6) + ["b"] * (256 * 6)
    with pytest.raises(ValueError, match=r"more than one run: run a \(from <samples>:0\) and run b \(from "
                                         r"<samples>:1536\)"):
        orvo.evaluate(samples, ["ok"] * len(samples), "ok", runs=runs)
    allowed = orvo.evaluate(samples, ["ok"] * len(samples), "ok", runs=runs, learn_across_runs=True)
    assert allowed["groups"][0]["labels"][0]["buffers"] == 2
