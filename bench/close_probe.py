#!/usr/bin/env python3
"""How long Server_Close keeps its caller (the panel's GUI thread, at every restart and at exit)
waiting, with one listener (IPv4) and with two (IPv6 on). Prints one row."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import EngineHost, note, report  # noqa: E402

SAMPLES = 3
TARGET_MS = 250


def close_times(ipv6):
    host = EngineHost()
    try:
        samples = []
        for _ in range(SAMPLES):
            host.call("start", "smtp", ipv6)
            time.sleep(1)  # the watchdogs are asleep, as on an idle server
            samples.append(float(host.call("close", "smtp")))
    finally:
        host.close()
    note("Server_Close, IPv6 %s (ms): %s" % ("on" if ipv6 else "off",
                                              " ".join("%.1f" % s for s in samples)))
    return statistics.median(samples)


def main():
    on, off = close_times(1), close_times(0)
    report("Server_Close time, IPv6 on/off (ms)", "%.1f / %.1f" % (on, off),
           "< %d each" % TARGET_MS, on < TARGET_MS and off < TARGET_MS)


if __name__ == "__main__":
    main()
