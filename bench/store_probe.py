#!/usr/bin/env python3
"""Figures for the store's exports and POP3 RETR: 100 copies injected with Server_Send, and RETR of
a 64 MiB message with the engine's memory during it.

The engine runs with its real pacing in a process of its own (engine_host.py). Prints one row per
figure.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import Dialogue, EngineHost, note, report  # noqa: E402

MIB = 1024 * 1024
LARGE_MIB = 64
COPIES = 100
GAP_S = 0.010  # the pause before each injected copy


def injection():
    """Server_Send of 100 copies, timed inside the engine's process around the export."""
    host = EngineHost()
    try:
        host.call("account", "user", "secret")
        seconds = float(host.call("inject", "user", COPIES, 1024))
        stored = int(host.call("count", "user"))
        if stored != COPIES:
            raise RuntimeError("user holds %d messages" % stored)
    finally:
        host.close()
    pauses = COPIES * GAP_S
    note("Server_Send: %d copies in %.3f s" % (COPIES, seconds))
    report("Server_Send, %d copies (s; pauses %.2f)" % (COPIES, pauses), "%.3f" % seconds,
           "< %.2f" % (pauses * 1.1), seconds < pauses * 1.1)


def read_message(client, size):
    """Reads size bytes of message text after the +OK line; returns the last few bytes."""
    received, tail = len(client.pending), client.pending[-5:]
    client.pending = b""
    while received < size:
        chunk = client.sock.recv(1 << 20)
        if not chunk:
            raise EOFError("connection closed after %d of %d bytes" % (received, size))
        received += len(chunk)
        tail = (tail + chunk)[-5:]
    if received != size:
        raise RuntimeError("%d bytes after the +OK line, expected %d" % (received, size))
    return tail


def large_retr():
    """RETR of one 64 MiB message: the time from the command to the last byte, and the engine's
    peak resident growth during it (VmHWM, reset after the login) over the message size."""
    size = LARGE_MIB * MIB
    host = EngineHost()
    try:
        port = host.start("pop3")
        host.call("account", "user", "secret")
        host.call("inject", "user", 1, size)
        client = Dialogue(port)
        client.expect("+OK")
        client.command("USER user", "+OK")
        client.command("PASS secret", "+OK")
        time.sleep(0.5)
        before = host.rss_kib()
        host.reset_peak()
        start = time.monotonic()
        client.command("RETR 1", "+OK")
        tail = read_message(client, size)
        elapsed = time.monotonic() - start
        peak = host.peak_kib()
        client.command("QUIT", "+OK")
        client.close()
        if tail != b"\r\n.\r\n":
            raise RuntimeError("the message did not end with its final line: %r" % tail)
    finally:
        host.close()
    ratio = (peak - before) / (LARGE_MIB * 1024)
    note("RETR: %d MiB in %.2f s; resident %d KiB before, peak %d KiB" %
         (LARGE_MIB, elapsed, before, peak))
    report("RETR %d MiB, command to last byte (MiB/s)" % LARGE_MIB, "%.1f" % (LARGE_MIB / elapsed),
           "report only", None)
    report("  engine peak beyond the store / message", "%.2fx" % ratio, "< 1.1x", ratio < 1.1)


def main():
    injection()
    large_retr()


if __name__ == "__main__":
    main()
