#!/usr/bin/env python3
"""Turns a Google Benchmark JSON report into rows of the benchmark table.

    benchmark_rows.py PROGRAM REPORT.json

Throughputs are taken from wall-clock time: CMD5 copies with an OpenMP team, whose threads the
CPU time of the benchmark's own thread does not include.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_host import report  # noqa: E402

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SIZES = {64: "64 B", 1024: "1 KiB", 1 << 20: "1 MiB"}
MIB = 1 << 20


def throughputs(path):
    """{(name, size): bytes per second} for every benchmark NAME/SIZE in the report."""
    with open(path) as report_file:
        data = json.load(report_file)
    result = {}
    for run in data["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or "/" not in run["name"]:
            continue
        name, argument = run["name"].split("/", 1)
        size = int(argument)
        seconds = run["real_time"] * UNIT_SECONDS[run.get("time_unit", "ns")]
        result[(name, size)] = size / seconds
    return result


def times(ratio):
    """A ratio with two significant digits below 0.1, two decimals above."""
    return ("%.2gx" if ratio < 0.1 else "%.2fx") % ratio


def md5_rows(rates):
    for size, label in SIZES.items():
        report("CMD5 throughput, %s (MiB/s)" % label, "%.3g" % (rates[("CMD5", size)] / MIB),
               "report only", None)
    for size, label in SIZES.items():
        ratio = rates[("CMD5", size)] / rates[("OpenSSL_MD5", size)]
        if size == 1 << 20:
            report("CMD5 / OpenSSL MD5, %s" % label, times(ratio), ">= 0.8x", ratio >= 0.8)
        else:
            report("CMD5 / OpenSSL MD5, %s" % label, times(ratio), "report only", None)


def other_rows(program, rates):
    for (name, size), rate in sorted(rates.items()):
        report("%s %s/%d (MiB/s)" % (program, name, size), "%.1f" % (rate / MIB), "report only",
               None)


def main():
    program, path = sys.argv[1], sys.argv[2]
    rates = throughputs(path)
    if program == "md5_bench":
        md5_rows(rates)
    else:
        other_rows(program, rates)


if __name__ == "__main__":
    main()
