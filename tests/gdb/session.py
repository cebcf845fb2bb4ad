# The debugging session GDB runs against vibrane-emu (gdb-multiarch -batch
# -x session.py IMAGE, with VIBRANE_GDB_PORT set). Each step checks what
# GDB shows; the first mismatch ends the session with a line saying what
# was expected. Ends with "session: all steps passed".
import os
import re
import signal
import subprocess
import threading

import gdb

PORT = os.environ["VIBRANE_GDB_PORT"]


def run(command):
    return gdb.execute(command, to_string=True)


def expect(condition, what, shown=""):
    if not condition:
        raise gdb.GdbError("session: expected " + what + (": got\n" + shown if shown else ""))
    print("session: ok: " + what)


def board_seconds():
    text = run("monitor time")
    m = re.search(r"t=(\d+)\.(\d{9}) s", text)
    expect(m is not None, "monitor time to show the board time", text)
    return int(m.group(1)) * 10**9 + int(m.group(2)), text


def function_name():
    return gdb.selected_frame().name()


run("target remote :" + PORT)
expect(function_name() == "Reset_Handler", "a halt at the reset vector", function_name())
now, text = board_seconds()
expect(now == 0, "board time 0 at the reset vector", text)

# A second debugger cannot attach while this one is.
other = subprocess.run(
    ["gdb-multiarch", "-batch", "-nx", "-ex", "set tcp auto-retry off", "-ex", "target remote :" + PORT],
    capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
expect("Connection refused" in other.stdout + other.stderr, "a second connection refused",
       other.stdout + other.stderr)

run("break main")
run("continue")
expect(function_name() == "main", "a stop at main", function_name())
start_line = gdb.selected_frame().find_sal().line

# `next` runs the calls of a line, HAL_Init among them, to the next line.
before, _ = board_seconds()
for _ in range(4):
    line = gdb.selected_frame().find_sal().line
    source = run("list %d,%d" % (line, line))
    if "HAL_Init" in source:
        break
    run("next")
expect("HAL_Init" in source, "to reach the line that calls HAL_Init", source)
run("next")
after, _ = board_seconds()
expect(function_name() == "main" and gdb.selected_frame().find_sal().line > line,
       "next over HAL_Init to stay in main on a later line", str(gdb.selected_frame().find_sal().line))
expect(after > before, "board time to advance while HAL_Init ran")

# Registers, the FPU's among them.
regs = run("info registers")
for name in ("r0", "sp", "lr", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask", "control"):
    expect(re.search(r"^%s\s+0x" % name, regs, re.M) is not None, "info registers to show " + name, regs)
fpu = run("info registers s0 d0 fpscr")
expect(re.search(r"^s0\s+", fpu, re.M) and re.search(r"^fpscr\s+0x", fpu, re.M), "s0, d0 and fpscr", fpu)
run("set var $s1 = 2.5")
expect(run("print $s1").strip().endswith("2.5"), "a write to s1 read back")

# Peripheral registers through the models. Before its clock is on, I2C1
# reads as zeros and the look is no error of the firmware's.
i2c = run("x/4wx 0x40005400")
expect(re.match(r"0x40005400:\s+0x0+\s+0x0+\s+0x0+\s+0x0+\s*$", i2c) is not None,
       "x/4wx 0x40005400 to show I2C1 unclocked as zeros", i2c)

# Straight to the scoring loop: fill_buffer returns at once (pc set to
# lr at its entry, before it has pushed anything), so the learning buffers
# and the first scored one take no board time for sampling.
class NoSampling(gdb.Breakpoint):
    def stop(self):
        gdb.execute("set var $pc = $lr")
        return False


no_sampling = NoSampling("fill_buffer", internal=True)
run("break orvo_anomalydetection_detect")
run("continue")
expect(function_name() == "orvo_anomalydetection_detect", "a stop at orvo_anomalydetection_detect", function_name())
# I2C1 configured by the firmware: CR1.PE (bit 0) set, CR2.FREQ (bits 5:0) 42 MHz.
i2c = run("x/4wx 0x40005400").split()
expect(int(i2c[1], 16) & 1 == 1 and int(i2c[2], 16) & 0x3F == 42, "x/4wx 0x40005400 to show I2C1 enabled at 42 MHz",
       " ".join(i2c))
state = run("print detector_state")
expect(state.lstrip().startswith("$") and "{" in state, "print detector_state to show the structure", state)
run("finish")
expect(function_name() == "main", "finish to return to main", function_name())
expect(str(gdb.history(0)) == "ORVO_OK", "finish to show the value returned", str(gdb.history(0)))
run("delete")
no_sampling.delete()

# The millisecond tick: a write watchpoint on uwTick fires once per ms.
run("watch uwTick")
run("continue")
t1, _ = board_seconds()
tick1 = int(gdb.parse_and_eval("uwTick"))
run("continue")
t2, _ = board_seconds()
tick2 = int(gdb.parse_and_eval("uwTick"))
expect(tick2 == tick1 + 1, "uwTick to count up by one", "%d then %d" % (tick1, tick2))
expect(abs((t2 - t1) - 1000000) < 2000, "1 ms of board time between two hits", "%d ns" % (t2 - t1))
run("delete")

# Ctrl-C: an interrupt from this script while the core runs.
signals = []


def on_stop(event):
    if isinstance(event, gdb.SignalEvent):
        signals.append(event.stop_signal)


gdb.events.stop.connect(on_stop)
threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
run("continue")
expect(signals == ["SIGINT"], "the interrupt to halt the core", str(signals))
t3, _ = board_seconds()
expect(t3 > t2, "board time to advance while running")
t4, _ = board_seconds()
expect(t4 == t3, "board time to stand still while halted", "%d then %d" % (t3, t4))

run("kill")
print("session: all steps passed")
