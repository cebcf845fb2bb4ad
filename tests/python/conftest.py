"""What the tests of the module orvo share: the tools' paths from CTest's
environment, the recorded fan, and running a tool."""

import os
import subprocess

import pytest


def tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} is not set: run the tests through CTest")
    return path


@pytest.fixture(scope="session")
def fan():
    path = os.path.join(os.environ.get("FAN_DATA_DIR", ""), "uci-accelerometer-fan", "accelerometer.csv")
    if not os.path.exists(path):
        pytest.skip(f"the fan recording is not there: {path}")
    return path


def run(name, *args):
    """Runs the tool CTest names in `name`; returns (status, stdout, stderr)."""
    done = subprocess.run([tool(name), *args], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout, done.stderr
