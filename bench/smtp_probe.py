#!/usr/bin/env python3
"""Figures for SMTP delivery: a 64 MiB message, and a 1 MiB message to "admin".

The engine runs with its real pacing in a process of its own (engine_host.py); its resident
memory is read from /proc while this process sends. Prints one row per figure.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import Dialogue, EngineHost, note, report  # noqa: E402

MIB = 1024 * 1024
LARGE_MIB = 64
BROADCAST_ACCOUNTS = 1000


def message(size):
    """The bytes sent after 354: lines of 1024 bytes, ending in the final ".\\r\\n"; size in all.

    Returned as a list of chunks, most of them the one shared 1 MiB block, so the sender holds
    little more than a MiB whatever the size."""
    line = b"Y" * 1022 + b"\r\n"
    block = line * (MIB // len(line))
    head = (b"From: bench@example.org\r\nSubject: large\r\n\r\n")
    first = head + block[len(head):]
    chunks = [first] + [block] * (size // MIB - 1)
    last = chunks.pop()
    # Keep the total: the last line gives up three bytes to the final ".\r\n".
    chunks.append(last[:-5] + b"\r\n.\r\n")
    assert sum(len(c) for c in chunks) == size
    return chunks


def start_data(client, recipient):
    """MAIL, RCPT and DATA on an open session, up to the 354."""
    client.command("MAIL FROM:<bench@example.org>", "250")
    client.command("RCPT TO:<%s@kestrevane.localhost>" % recipient, "250")
    client.command("DATA", "354")


def send_data(client, chunks):
    """The message after the 354; returns the seconds from its first byte to the 250 reply."""
    start = time.monotonic()
    for chunk in chunks:
        client.sock.sendall(chunk)
    client.expect("250")
    return time.monotonic() - start


def transaction(client, recipient, chunks):
    """One transaction on an open session: the seconds from the first data byte to the 250."""
    start_data(client, recipient)
    return send_data(client, chunks)


def open_transaction(port, recipient):
    client = Dialogue(port)
    client.expect("220")
    client.command("EHLO bench.example.org", "250", lines=5)
    start_data(client, recipient)
    return client


def deliver(port, recipient, chunks):
    """One transaction; returns the seconds from the first data byte to the 250 reply."""
    client = open_transaction(port, recipient)
    elapsed = send_data(client, chunks)
    client.command("QUIT", "221")
    client.close()
    return elapsed


def large_message(log_body):
    """Peak resident growth of the engine process while it takes in one large message.

    With the body logged (the default switch), the traffic log gets the whole message too;
    without, only the data reader and the store hold it."""
    host = EngineHost()
    try:
        port = host.start("smtp")
        if not log_body:
            host.call("switch", "smtp", "SMTP_LOG_MAIL_BODY", 0)
        host.call("accounts", "user", 1, "secret")
        chunks = message(LARGE_MIB * MIB)
        client = open_transaction(port, "user0")
        time.sleep(1)
        before = host.rss_kib()
        host.reset_peak()
        elapsed = send_data(client, chunks)
        peak = host.peak_kib()
        client.command("QUIT", "221")
        client.close()
        stored = int(host.call("count", "user0"))
        if stored != 1:
            raise RuntimeError("user0 holds %d messages" % stored)
    finally:
        host.close()
    rate = LARGE_MIB / elapsed
    ratio = (peak - before) / (LARGE_MIB * 1024)
    note("large message (body %s): %d MiB in %.1f s; resident %d KiB before, peak %d KiB" %
         ("logged" if log_body else "not logged", LARGE_MIB, elapsed, before, peak))
    if log_body:
        report("%d MiB DATA, first byte to 250 reply (s)" % LARGE_MIB, "%.2f" % elapsed,
               "report only", None)
        report("  same, as a rate (MiB/s)", "%.1f" % rate, "report only", None)
        report("%d MiB DATA peak memory / message size" % LARGE_MIB, "%.2fx" % ratio, "< 2.5x",
               ratio < 2.5)
    else:
        report("  same, mail body not logged (switch off)", "%.2fx" % ratio, "< 2.5x",
               ratio < 2.5)


def broadcast():
    """What one 1 MiB message to "admin" adds when it lands in every mailbox.

    The figure is the allocator's count of bytes in use (glibc mallinfo2): what the store keeps.
    Resident growth is shown too; it also holds memory the allocator keeps for reuse after its
    first growth, which a second broadcast does not add again."""
    host = EngineHost()
    try:
        port = host.start("smtp")
        host.call("account", "admin", "vorpa")  # the panel makes it before anything else
        host.call("accounts", "user", BROADCAST_ACCOUNTS, "secret")
        chunks = message(MIB)
        # One message of the same size first, then dropped: the session thread, its stack and
        # the allocator's first growth are not what the broadcast adds.
        deliver(port, "user0", chunks)
        host.call("clear", "user0")
        time.sleep(1.5)  # the warm-up session has closed
        before, heap_before = host.rss_kib(), host.heap_bytes()
        deliver(port, "admin", chunks)
        time.sleep(1.5)  # and so has this one
        after, heap_after = host.rss_kib(), host.heap_bytes()
        for name in ("admin", "user0", "user%d" % (BROADCAST_ACCOUNTS - 1)):
            stored = int(host.call("count", name))
            if stored != 1:
                raise RuntimeError("%s holds %d messages" % (name, stored))
    finally:
        host.close()
    added = (heap_after - heap_before) // 1024
    note("broadcast: heap in use +%d KiB; resident %d KiB before, %d after" %
         (added, before, after))
    report("1 MiB to admin, %d accounts: added (KiB)" % BROADCAST_ACCOUNTS, "%d" % added,
           "< 2048", added < 2048)
    report("  same, resident growth (KiB)", "%d" % (after - before), "report only", None)


def main():
    broadcast()
    large_message(log_body=True)
    large_message(log_body=False)


if __name__ == "__main__":
    main()
