#!/usr/bin/python3
"""Derives the firmware's sampling figures (sim/include/sim/firmware_sampling.h)
from the I2C trace of a normal run: vibrane-emu or vibrane-sim with
--trace i2c --lines N, its standard error on standard input, its standard
output (the console lines) named as the argument.

Prints each figure with its spread over the run (min and max), in
picoseconds, so that a figure that is not constant shows."""
import re
import sys

LINE = re.compile(r"^i2c t=(\d+)\.(\d{9}) s: #(\d+) (.*)$")


def ps(sec, frac):
    return int(sec) * 10**12 + int(frac) * 1000


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sampling-figures.py CONSOLE-OUTPUT < I2C-TRACE")
    console = open(sys.argv[1], "rb").read().split(b"\n")
    config = None
    reads = []  # (time, register)
    reg = None
    for line in sys.stdin:
        m = LINE.match(line.strip())
        if not m:
            continue
        t, what = ps(m.group(1), m.group(2)), m.group(4)
        d = re.match(r"data 0x([0-9A-F]{2}) to device", what)
        if d:
            if reg == 0x10:
                config = t
            reg = int(d.group(1), 16) if reg is None else None if reg != 0x10 else None
            continue
        if what.startswith("start"):
            reg = None
        f = re.match(r"data 0x[0-9A-F]{2} from device", what)
        if f and reg is not None and 0x28 <= reg <= 0x2D:
            reads.append((t, reg))
    if config is None or len(reads) < 6 * 256 * 2:
        sys.exit("no control write or too few output reads in the trace")
    samples = [reads[i:i + 6] for i in range(0, len(reads) - 5, 6)]
    if any([r for _, r in s] != list(range(0x28, 0x2E)) for s in samples):
        sys.exit("output reads out of order")
    starts = [s[0][0] for s in samples]
    buffers = len(starts) // 256
    within = [starts[i + 1] - starts[i] for i in range(len(starts) - 1) if (i + 1) % 256]
    offsets = [[s[b][0] - s[0][0] for s in samples] for b in range(6)]
    lines = [len(l) + 1 for l in console if l]
    byte = 86_666_667  # ps: 10 bits at BRR 0x16C (16 x 22.75 PCLK1 periods per bit at 42 MHz)
    learn, detect = [], []
    for k in range(buffers - 1):
        gap = starts[256 * (k + 1)] - starts[256 * k] - 256 * sum(within) // len(within)
        printed = lines[k + 2] if k < 9 else (0 if k == 9 else lines[k + 1])
        (learn if k < 10 else detect).append(gap - printed * byte)
    def show(name, values):
        print(f"{name}: {sum(values) // len(values)} (min {min(values)}, max {max(values)}, {len(values)} values)")
    show("first_read_ps", [starts[0] - config])
    show("sample_period_ps", within)
    for b in range(6):
        show(f"byte_offset_ps[{b}]", offsets[b])
    show("after_learning_ps", learn)
    show("after_detection_ps", detect)


main()
