#!/usr/bin/env python3
# Runs vibrane-emu with its GDB server on a free port and Debian's
# gdb-multiarch against it in batch mode:
#   gdb_session_test.py session VIBRANE_EMU IMAGE   the session of session.py, then kill
#   gdb_session_test.py detach VIBRANE_EMU IMAGE    attach, detach: the run goes on to its limit
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 600


def fail(text):
    print("gdb_session_test: " + text)
    sys.exit(1)


def start_emulator(emu, image, seconds):
    proc = subprocess.Popen([emu, image, "--gdb", "0", "--gdb-wait", "--seconds", seconds],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    line = proc.stderr.readline()
    m = re.search(r"gdb server on 127\.0\.0\.1:(\d+)", line)
    if not m:
        proc.kill()
        fail("vibrane-emu did not say where its gdb server listens: " + line)
    return proc, m.group(1)


def gdb(args, port):
    env = dict(os.environ, VIBRANE_GDB_PORT=port)
    return subprocess.run(["gdb-multiarch", "-batch", "-nx"] + args, capture_output=True, text=True, env=env,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT)


def finish(proc):
    try:
        _, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("vibrane-emu did not end after the debugger left")
    return proc.returncode, err


def main():
    mode, emu, image = sys.argv[1:4]
    if mode == "session":
        proc, port = start_emulator(emu, image, "20")
        run = gdb(["-x", os.path.join(HERE, "session.py"), image], port)
        print(run.stdout + run.stderr)
        status, err = finish(proc)
        print(err)
        if "session: all steps passed" not in run.stdout:
            fail("the gdb session did not pass")
        if status != 0 or "the debugger ended the run (kill)" not in err:
            fail("vibrane-emu should end with status 0 on the debugger's kill, got %d" % status)
    elif mode == "detach":
        proc, port = start_emulator(emu, image, "0.05")
        run = gdb(["-ex", "target remote :" + port, "-ex", "detach", image], port)
        print(run.stdout + run.stderr)
        status, err = finish(proc)
        print(err)
        if "detached" not in run.stdout + run.stderr:
            fail("gdb did not detach")
        if status != 0 or "limit: 0.05 s of board time" not in err:
            fail("after a detach the run should go on to its limit, got status %d" % status)
    else:
        fail("unknown mode " + mode)
    print("gdb_session_test: %s passed" % mode)


if __name__ == "__main__":
    main()
