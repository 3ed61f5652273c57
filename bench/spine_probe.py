#!/usr/bin/env python3
"""Figures for the server frame: per-command overhead, admission rate, idle cost.

The engine runs with its real pacing in a process of its own (engine_host.py), so its CPU time and
memory are read from /proc without this process's clients mixed in. Prints one row per figure.
"""
import os
import selectors
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import Dialogue, EngineHost, note, report  # noqa: E402

PACED_MS = 540  # 500 ms before each command read, 40 ms before the reply is sent
TURN_MS = 200  # one admission per listener turn
BURST = 50
IDLE_SESSIONS = 200
IDLE_WINDOW_S = 10


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=30)


def await_greetings(socks, timeout):
    """Waits for the first bytes on every socket; returns their arrival times in order."""
    selector = selectors.DefaultSelector()
    for sock in socks:
        selector.register(sock, selectors.EVENT_READ)
    arrivals = []
    deadline = time.monotonic() + timeout
    while len(arrivals) < len(socks):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("%d of %d greetings after %ds" % (len(arrivals), len(socks), timeout))
        for key, _ in selector.select(remaining):
            arrivals.append(time.monotonic())
            selector.unregister(key.fileobj)
    selector.close()
    return arrivals


def command_overhead():
    """Median reply-to-reply time of NOOPs sent back to back, less the prescribed 540 ms.

    The session starts its 500 ms wait as soon as its previous reply is sent, so the time from
    a command to its reply misses the client's own turnaround; the time from one reply to the
    next includes it, and so can only overstate the overhead.
    """
    host = EngineHost()
    try:
        client = Dialogue(host.start("smtp"))
        client.expect("220")
        last = time.monotonic()
        samples = []
        for _ in range(20):
            client.command("NOOP", "250")
            now = time.monotonic()
            samples.append((now - last) * 1000 - PACED_MS)
            last = now
        client.command("QUIT", "221")
        client.close()
    finally:
        host.close()
    note("per-command overhead samples (ms): " + " ".join("%.1f" % s for s in samples))
    median = statistics.median(samples)
    report("per-command overhead, SMTP NOOP (ms)", "%.2f" % median, "< 5", median < 5)


def admission_rate():
    """A burst of clients against one POP3 listener, timed by the greetings they receive.

    Every greeting follows its admission by the same paced send, so the spacing of greetings is
    the spacing of admissions: n clients take n - 1 turns from the first to the last.
    """
    host = EngineHost()
    try:
        port = host.start("pop3")
        socks = [connect(port) for _ in range(BURST)]
        arrivals = await_greetings(socks, timeout=BURST * TURN_MS / 1000 * 3)
        for sock in socks:
            sock.close()
    finally:
        host.close()
    rate = (BURST - 1) / (arrivals[-1] - arrivals[0])
    ceiling = 1000 / TURN_MS
    note("admission: %d clients in %.2f s from first to last greeting" %
         (BURST, arrivals[-1] - arrivals[0]))
    report("admission rate, burst of %d (clients/s)" % BURST, "%.3f" % rate,
           "%.2f +-5%%" % ceiling, abs(rate - ceiling) / ceiling <= 0.05)


def idle_cost():
    host = EngineHost()
    socks = []
    try:
        port = host.start("smtp")
        time.sleep(1)
        before = host.rss_kib()
        socks = [connect(port) for _ in range(IDLE_SESSIONS)]
        await_greetings(socks, timeout=IDLE_SESSIONS * TURN_MS / 1000 * 3)
        time.sleep(2)  # every session is past its greeting and waiting for a command
        cpu_start, wall_start = host.cpu_seconds(), time.monotonic()
        time.sleep(IDLE_WINDOW_S)
        cpu = host.cpu_seconds() - cpu_start
        wall = time.monotonic() - wall_start
        per_session = (host.rss_kib() - before) / IDLE_SESSIONS
    finally:
        for sock in socks:
            sock.close()
        host.close()
    share = 100 * cpu / wall
    note("idle: %.2f s CPU in %.1f s with %d sessions" % (cpu, wall, IDLE_SESSIONS))
    report("idle CPU, %d sessions (%% of a core)" % IDLE_SESSIONS, "%.2f" % share, "< 1",
           share < 1)
    report("idle memory per session (KiB)", "%.0f" % per_session, "< 200", per_session < 200)


def main():
    command_overhead()
    admission_rate()
    idle_cost()


if __name__ == "__main__":
    main()
