"""Runs the real marrowin-server program and follows what it prints (no engine is loaded here)."""
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time

BIN = os.path.realpath(os.environ.get("MARROWIN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin"))
PROGRAM = os.path.join(BIN, "marrowin-server")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# Transcripts that cannot go beside the program go to a scratch state folder, not the user's own.
os.environ.setdefault("XDG_STATE_HOME", tempfile.mkdtemp(prefix="marrowin-headless-state-"))
STATE = os.environ["XDG_STATE_HOME"]
# TLS makes its certificate in the XDG data folder: always a scratch one, never the user's, even
# when the environment names one.
os.environ["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="marrowin-headless-data-")


class _Stream:
    """The lines of one output stream, collected by a thread so that the program never blocks."""

    def __init__(self, pipe):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in pipe:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.changed.notify_all()
        pipe.close()

    def wait_for(self, pattern, timeout):
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if regex.search(line):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self.thread.is_alive():
                    return None
                self.changed.wait(min(remaining, 0.2))

    def text(self):
        with self.changed:
            return "\n".join(self.lines)


class Headless:
    """One run of marrowin-server with the given options."""

    def __init__(self, *options, cwd=None, env=None):
        self.process = subprocess.Popen(
            [PROGRAM, *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
            env=dict(os.environ, **(env or {})))
        self.out = _Stream(self.process.stdout)
        self.err = _Stream(self.process.stderr)

    def wait_ready(self, timeout=30):
        line = self.out.wait_for(r"^ready ", timeout)
        if line is None:
            raise AssertionError("no ready line; status %r\nstdout:\n%s\nstderr:\n%s" % (
                self.process.poll(), self.out.text(), self.err.text()))
        return line

    def finish(self, timeout=60):
        """Waits for the program's end; returns its exit status with both streams joined."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("marrowin-server did not end within %d s\nstdout:\n%s" % (
                timeout, self.out.text()))
        self.out.thread.join(10)
        self.err.thread.join(10)
        return status

    def stop(self, which=signal.SIGTERM, timeout=60):
        self.process.send_signal(which)
        return self.finish(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
