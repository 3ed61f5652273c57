#!/usr/bin/env python3
"""Figures for TLS beside plain: 64 MiB DATA over STARTTLS, RETR of 64 MiB over STLS, the engine's
CPU per implicit-TLS handshake and the memory an idle TLS session adds.

The engine runs with its real pacing in a process of its own (engine_host.py), with the
certificate it makes for itself in a scratch data folder. Every figure is taken in turns, plain
then TLS, round after round, so load elsewhere on the machine falls on both sides; each row is
the median over the rounds, and a ratio is the median of the rounds' own ratios.
"""
import os
import socket
import ssl
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import Dialogue, EngineHost, note, report  # noqa: E402
from smtp_probe import message, transaction  # noqa: E402
from store_probe import read_message  # noqa: E402

MIB = 1024 * 1024
LARGE_MIB = 64
ROUNDS = 5  # odd, so a median is one round's figure
SESSION_ROUNDS = 3
SESSIONS = 20  # per turn; the listener admits one every 200 ms
WATCHDOG_S = 4
SIDES = ("plain", "TLS")


def client_context():
    """A client that trusts the certificate the engine made, and nothing else."""
    certificate = os.path.join(os.environ["XDG_DATA_HOME"], "marrowin", "tls", "cert.pem")
    return ssl.create_default_context(cafile=certificate)


def secure(client, context):
    """TLS on a Dialogue right after the server's go-ahead."""
    if client.pending:
        raise RuntimeError("bytes after the go-ahead: %r" % client.pending)
    client.sock = context.wrap_socket(client.sock, server_hostname="localhost")


def ehlo(client):
    client.sock.sendall(b"EHLO bench.example.org\r\n")
    while not client.line().startswith(b"250 "):
        pass


def in_turns(turn, rounds):
    """Runs turn(side) for plain, then TLS, rounds times; returns each side's list of results."""
    results = {side: [] for side in SIDES}
    for number in range(rounds):
        for side in SIDES:
            results[side].append(turn(side))
        note("round %d: plain %s, TLS %s" % (number, results["plain"][-1], results["TLS"][-1]))
    return results


def median_ratio(plain, secure_side):
    """TLS throughput over plain, from times: the median of each round's plain / TLS."""
    return statistics.median(p / s for p, s in zip(plain, secure_side))


def timed(host, work):
    """Runs work(); returns its result with the engine's CPU seconds while it ran."""
    cpu = host.cpu_total()
    result = work()
    return round(result, 3), round(host.cpu_total() - cpu, 3)


def report_transfer(figure, turns):
    """Rows for (seconds, engine CPU seconds) turns: the rates, the ratio and the CPU each side
    spent. The pauses of the pacing take most of the time; the CPU shows the work beside them."""
    times = {side: [seconds for seconds, _ in turns[side]] for side in SIDES}
    ratio = median_ratio(times["plain"], times["TLS"])
    rates = ["%.1f" % (LARGE_MIB / statistics.median(times[side])) for side in SIDES]
    cpu = ["%.0f" % (1000 * statistics.median(c for _, c in turns[side])) for side in SIDES]
    report(figure + " (MiB/s)", " / ".join(rates), "report only", None)
    report("  TLS / plain", "%.2fx" % ratio, ">= 0.8x", ratio >= 0.8)
    report("  engine CPU per message, plain / TLS (ms)", " / ".join(cpu), "report only", None)


# ---- 64 MiB DATA -------------------------------------------------------------------------------

def smtp_dialogue(port, side, context):
    client = Dialogue(port)
    client.expect("220")
    ehlo(client)
    if side == "TLS":
        client.command("STARTTLS", "220")
        secure(client, context)
        ehlo(client)
    return client


def large_data():
    host = EngineHost()
    try:
        host.call("state", "smtp", "SMTP_TLS_MODE", 1)  # offered
        port = host.start("smtp")
        context = client_context()
        chunks = message(LARGE_MIB * MIB)
        sessions = {}
        for side in SIDES:
            host.call("account", side.lower(), "secret")
            sessions[side] = smtp_dialogue(port, side, context)

        def turn(side):
            result = timed(host, lambda: transaction(sessions[side], side.lower(), chunks))
            stored = int(host.call("count", side.lower()))
            if stored != 1:
                raise RuntimeError("%s holds %d messages" % (side, stored))
            host.call("clear", side.lower())  # the store keeps one message at a time
            return result

        turns = in_turns(turn, ROUNDS)
        for client in sessions.values():
            client.command("QUIT", "221")
            client.close()
    finally:
        host.close()
    report_transfer("%d MiB DATA to 250, plain / STARTTLS" % LARGE_MIB, turns)


# ---- RETR of 64 MiB ----------------------------------------------------------------------------

def pop3_login(port, side, context):
    client = Dialogue(port)
    client.expect("+OK")
    if side == "TLS":
        client.command("STLS", "+OK")
        secure(client, context)
    client.command("USER %s" % side.lower(), "+OK")
    client.command("PASS secret", "+OK")
    return client


def retrieve(client, size):
    """RETR 1: the seconds from the command to the last byte, and from the +OK line to it."""
    start = time.monotonic()
    client.command("RETR 1", "+OK")
    first = time.monotonic()
    tail = read_message(client, size)
    end = time.monotonic()
    if tail != b"\r\n.\r\n":
        raise RuntimeError("the message did not end with its final line: %r" % tail)
    return end - start, end - first


def large_retr():
    size = LARGE_MIB * MIB
    host = EngineHost()
    try:
        host.call("state", "pop3", "POP3_TLS_MODE", 1)  # offered
        port = host.start("pop3")
        context = client_context()
        sessions = {}
        for side in SIDES:
            host.call("account", side.lower(), "secret")
            host.call("inject", side.lower(), 1, size)
            sessions[side] = pop3_login(port, side, context)
        spans = {side: [] for side in SIDES}

        def turn(side):
            def work():
                whole, text = retrieve(sessions[side], size)
                spans[side].append(text)
                return whole
            return timed(host, work)

        turns = in_turns(turn, ROUNDS)
        for client in sessions.values():
            client.command("QUIT", "+OK")
            client.close()
    finally:
        host.close()
    report_transfer("RETR %d MiB to last byte, plain / STLS" % LARGE_MIB, turns)
    # Without the 540 ms the pacing puts before the +OK line, the transfer alone.
    ratio = median_ratio(spans["plain"], spans["TLS"])
    report("  same, +OK line to last byte: TLS / plain", "%.2fx" % ratio, "report only", None)


# ---- handshakes and idle sessions --------------------------------------------------------------

def open_session(port, context):
    """A session past its greeting: with a context, TLS from the first byte (SMTPS)."""
    client = Dialogue(port, timeout=30)
    if context:
        secure(client, context)
    client.expect("220")
    return client


def wait_for_sessions_gone(host, threads, timeout=60):
    """Waits until the sessions closed have ended their threads and the watchdog, which wakes
    every 3 s at the latest, has let go of them."""
    deadline = time.monotonic() + timeout
    while host.thread_count() > threads:
        if time.monotonic() > deadline:
            raise TimeoutError("%d engine threads, expected %d" % (host.thread_count(), threads))
        time.sleep(0.1)
    time.sleep(WATCHDOG_S)


def session_batch(host, port, context):
    """SESSIONS sessions opened one after another and left idle, then closed.

    Returns the engine's CPU seconds from before the first connection until every session has
    ended, and the heap bytes in use (glibc mallinfo2) the idle sessions added."""
    threads = host.thread_count()
    cpu_before, heap_before = host.cpu_total(), host.heap_bytes()
    clients = [open_session(port, context) for _ in range(SESSIONS)]
    time.sleep(1)  # every session is past its greeting and waiting for a command
    heap_added = host.heap_bytes() - heap_before
    for client in clients:
        client.close()
    wait_for_sessions_gone(host, threads)
    return host.cpu_total() - cpu_before, heap_added


def handshakes_and_idle_sessions():
    host = EngineHost()
    try:
        tls_port = socket.socket()
        tls_port.bind(("127.0.0.1", 0))
        implicit = tls_port.getsockname()[1]
        tls_port.close()
        host.call("state", "smtp", "SMTP_TLS_PORT", implicit)
        port = host.start("smtp")
        context = client_context()
        ports = {"plain": (port, None), "TLS": (implicit, context)}
        # One session of each kind first: the first handshake sets up what all later ones share,
        # and the first session starts a thread that stays.
        for side in SIDES:
            open_session(*ports[side]).close()
        time.sleep(1 + WATCHDOG_S)

        def turn(side):
            cpu, heap = session_batch(host, *ports[side])
            return round(cpu, 4), heap

        batches = in_turns(turn, SESSION_ROUNDS)
    finally:
        host.close()
    pairs = list(zip(batches["plain"], batches["TLS"]))
    cpu_ms = statistics.median((s[0] - p[0]) * 1000 / SESSIONS for p, s in pairs)
    heap_kib = statistics.median((s[1] - p[1]) / 1024 / SESSIONS for p, s in pairs)
    plain_kib = statistics.median(p[1] / 1024 / SESSIONS for p, _ in pairs)
    note("per session: plain heap %.1f KiB; TLS adds %.1f KiB and %.2f ms CPU" %
         (plain_kib, heap_kib, cpu_ms))
    report("TLS handshake (SMTPS), CPU beyond plain (ms)", "%.2f" % cpu_ms, "< 5",
           cpu_ms < 5)
    report("idle TLS session, heap beyond plain (KiB)", "%.1f" % heap_kib, "< 64", heap_kib < 64)


def main():
    with tempfile.TemporaryDirectory(prefix="marrowin-bench-tls-") as scratch:
        # The engine's certificate, made at the first start, and its transcripts.
        for name in ("XDG_DATA_HOME", "XDG_STATE_HOME"):
            os.environ[name] = os.path.join(scratch, name.lower())
        large_data()
        large_retr()
        handshakes_and_idle_sessions()


if __name__ == "__main__":
    main()
