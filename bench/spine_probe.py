#!/usr/bin/env python3
"""Figures for the server frame: per-command overhead, admission rate, idle cost.

Prints one line per figure: name, measured value, target, holds.
"""
import os
import resource
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from marrowin import POP3, SMTP, Client, Servers  # noqa: E402

PACED_MS = 540  # 500 ms before each read, 40 ms before each send


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def report(name, value, target, holds):
    print("%-40s %14s %14s %s" % (name, value, target, "yes" if holds else "NO"))


def command_overhead(port):
    client = Client(port)
    client.line()
    samples = []
    for _ in range(15):
        start = time.monotonic()
        client.command("NOOP\r\n")
        samples.append((time.monotonic() - start) * 1000 - PACED_MS)
    client.command("QUIT\r\n")
    client.close()
    median = statistics.median(samples)
    report("per-command overhead (ms)", "%.2f" % median, "< 5", median < 5)


def admission_rate(servers, port):
    servers.system.clear()
    start = time.monotonic()
    clients = [Client(port) for _ in range(50)]
    servers.system.wait_for(r"POP3 Session [0-9a-f]{8} start", count=50, timeout=60)
    elapsed = time.monotonic() - start
    rate = 50 / elapsed
    ceiling = 1000 / 200
    report("admission rate (clients/s)", "%.2f" % rate, "5.00 +-5%", abs(rate - ceiling) / ceiling <= 0.05)
    for client in clients:
        client.close()


def idle_cost(servers, port):
    before_rss = rss_kib()
    clients = [Client(port) for _ in range(200)]
    servers.system.wait_for(r"SMTP Session [0-9a-f]{8} start", count=200, timeout=120)
    time.sleep(2)
    usage_start = resource.getrusage(resource.RUSAGE_SELF)
    wall_start = time.monotonic()
    time.sleep(10)
    usage_end = resource.getrusage(resource.RUSAGE_SELF)
    wall = time.monotonic() - wall_start
    cpu = (usage_end.ru_utime + usage_end.ru_stime - usage_start.ru_utime - usage_start.ru_stime)
    per_session = (rss_kib() - before_rss) / 200
    report("idle CPU, 200 sessions (% of a core)", "%.2f" % (100 * cpu / wall), "< 1", cpu / wall < 0.01)
    report("idle memory per session (KiB)", "%.0f" % per_session, "< 200", per_session < 200)
    for client in clients:
        client.close()


def main():
    servers = Servers()
    try:
        smtp = servers.start(SMTP)
        pop3 = servers.start(POP3)
        command_overhead(smtp)
        admission_rate(servers, pop3)
        idle_cost(servers, smtp)
    finally:
        servers.close()


if __name__ == "__main__":
    main()
