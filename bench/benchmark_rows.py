#!/usr/bin/env python3
"""Turns a Google Benchmark JSON report into rows of the benchmark table.

    benchmark_rows.py PROGRAM REPORT.json

Throughputs are taken from wall-clock time: CMD5's copy loops may run on an OpenMP team, whose
threads the CPU time of the benchmark's own thread does not include. With repetitions, each
figure is the median of its repetitions.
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
    """{(name, size, busy): bytes per second} for every benchmark NAME/SIZE[/BUSY] in the report
    (BUSY 1: with a busy loop beside).

    With repetitions, the median of each benchmark's repetitions; otherwise its one run."""
    with open(path) as report_file:
        data = json.load(report_file)
    runs = data["benchmarks"]
    medians = [run for run in runs if run.get("aggregate_name") == "median"]
    result = {}
    for run in medians or [r for r in runs if r.get("run_type", "iteration") == "iteration"]:
        parts = run.get("run_name", run["name"]).split("/")
        if len(parts) < 2:
            continue
        size = int(parts[1])
        busy = len(parts) > 2 and parts[2] == "1"
        seconds = run["real_time"] * UNIT_SECONDS[run.get("time_unit", "ns")]
        result[(parts[0], size, busy)] = size / seconds
    return result


def md5_rows(rates):
    """Throughputs only: md5_ratio_probe compares the two digests in turns."""
    for name, label in (("CMD5", "CMD5"), ("OpenSSL_MD5", "  OpenSSL MD5")):
        for size, size_label in SIZES.items():
            report("%s throughput, %s (MiB/s)" % (label, size_label),
                   "%.3g" % (rates[(name, size, False)] / MIB), "report only", None)


def other_rows(program, rates):
    for (name, size, busy), rate in sorted(rates.items()):
        report("%s %s/%d%s (MiB/s)" % (program, name, size, " busy" if busy else ""),
               "%.1f" % (rate / MIB), "report only", None)


def main():
    program, path = sys.argv[1], sys.argv[2]
    rates = throughputs(path)
    if program == "md5_bench":
        md5_rows(rates)
    else:
        other_rows(program, rates)


if __name__ == "__main__":
    main()
