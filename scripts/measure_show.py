#!/usr/bin/env python3
"""Runs the whole show headless and prints its virtual length, the wall time,
their ratio, the peak resident memory and the wall time from the start of the
process to its first displayed frame.

  scripts/measure_show.py [--program build/tarnvale] [--data build/data]
                          [--answers 5,2,3,1] [-- extra tarnvale options]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time


def last_trace_ms(path):
    last = None
    with open(path) as trace:
        next(trace)  # the header
        for line in trace:
            last = line
    return float(last.split("\t")[0]) if last else 0.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(root, "build", "tarnvale"))
    parser.add_argument("--data", default=os.path.join(root, "build", "data"))
    parser.add_argument("--answers", default="5,2,3,1")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tarnvale-measure-") as scratch:
        trace = os.path.join(scratch, "trace.tsv")
        first_picture = os.path.join(scratch, "snap-1.png")
        # The snapshot at t=0 is written at the first displayed frame.
        command = [args.program, "--headless", "--data", args.data, "--answers", args.answers,
                   "--trace", trace, "--snapshot", "t=0", "--snapshot-dir", scratch] + args.extra
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        first_frame = [None]

        def watch():
            while process.poll() is None and first_frame[0] is None:
                if os.path.exists(first_picture):
                    first_frame[0] = time.monotonic() - start
                    return
                time.sleep(0.0005)

        watcher = threading.Thread(target=watch)
        watcher.start()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        watcher.join()
        if process.returncode != 0:
            print(f"tarnvale exited with {process.returncode}", file=sys.stderr)
            return 1
        length = last_trace_ms(trace) / 1000.0

    print(f"show length (virtual)  {length:10.3f} s")
    print(f"wall time              {wall:10.3f} s")
    print(f"ratio                  {length / wall:10.1f} x real time")
    print(f"peak resident memory   {usage.ru_maxrss / 1024:10.1f} MB")
    if first_frame[0] is not None:
        print(f"first displayed frame  {first_frame[0] * 1000:10.1f} ms after start")
    return 0


if __name__ == "__main__":
    sys.exit(main())
