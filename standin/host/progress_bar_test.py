#!/usr/bin/env python3
"""The host's progress bar: drawn in place on a terminal (a pseudo-terminal
here) while long work runs and cleared at its end; nothing of it when standard
error is a pipe."""
import os
import pty
import subprocess
import sys
import tempfile


def run_on_terminal(args):
    """Runs the host with standard error on a pseudo-terminal: (exit, stdout, what the terminal got)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the program ended and closed its side
            break
        if not chunk:
            break
        shown += chunk
    out, _ = proc.communicate(timeout=60)
    os.close(master)
    return proc.returncode, out, shown


def main():
    host = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "db")
        subprocess.run([host, "create", db, "Boss"], check=True, capture_output=True)
        for i in range(5):
            subprocess.run([host, "add", db, "Boss", "last=Name%d" % i], check=True, capture_output=True)
        packet = os.path.join(folder, "all.zm")

        rc, out, shown = run_on_terminal([host, "merge-write", db, "Boss", packet])
        if rc != 0:
            failures.append("merge-write on a terminal exited %d" % rc)
        if b"\r" not in shown or b"[#" not in shown or b"%" not in shown:
            failures.append("no bar was drawn on the terminal: %r" % shown[:200])
        if not shown.endswith(b"\r\x1b[K"):
            failures.append("the bar was not cleared at the end: %r" % shown[-80:])
        if b"\r" in out or b"\x1b" in out:
            failures.append("the bar reached standard output: %r" % out[:200])
        if b"\n" in shown.replace(b"\r\n", b""):
            failures.append("the bar took more than one line: %r" % shown[:200])

        piped = subprocess.run([host, "merge-write", db, "Boss", packet + "2"], capture_output=True)
        if piped.returncode != 0:
            failures.append("merge-write into a pipe exited %d" % piped.returncode)
        if b"\r" in piped.stderr or b"\x1b" in piped.stderr:
            failures.append("a bar was drawn into a pipe: %r" % piped.stderr[:200])

    for f in failures:
        print("FAILED: " + f)
    if not failures:
        print("ok: the bar is drawn on a terminal and cleared, and never into a pipe")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
