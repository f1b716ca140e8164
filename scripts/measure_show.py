#!/usr/bin/env python3
"""Runs the whole show headless and prints its virtual length, the wall time,
their ratio, the peak resident memory and the wall time from the start of the
process to its first displayed frame.

  scripts/measure_show.py [--program build/tarnvale] [--data build/data]
                          [--answers 5,2,3,1] [-- extra tarnvale options]

With several programs and cards it measures them side by side, taking turns
so that a change in the machine's load falls on all of them alike, and prints
one table (the best of --repeat runs each, and the machine's load):

  scripts/measure_show.py --program OLD/tarnvale --data OLD/data \
                          --program build/tarnvale --data build/data \
                          --cards 1,2,3,4,5 --repeat 3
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


def measure(program, data, answers, extra):
    """One headless run of the whole show: a dict of its figures, or None."""
    with tempfile.TemporaryDirectory(prefix="tarnvale-measure-") as scratch:
        trace = os.path.join(scratch, "trace.tsv")
        first_picture = os.path.join(scratch, "snap-1.png")
        # The snapshot at t=0 is written at the first displayed frame.
        command = [program, "--headless", "--data", data, "--answers", answers,
                   "--trace", trace, "--snapshot", "t=0", "--snapshot-dir", scratch] + extra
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
            print(f"{program} exited with {process.returncode}", file=sys.stderr)
            return None
        length = last_trace_ms(trace) / 1000.0
    return {"length": length, "wall": wall, "ratio": length / wall,
            "rss": usage.ru_maxrss / 1024, "first": first_frame[0],
            "cpu": usage.ru_utime + usage.ru_stime}


def print_one(figures):
    print(f"show length (virtual)  {figures['length']:10.3f} s")
    print(f"wall time              {figures['wall']:10.3f} s")
    print(f"ratio                  {figures['ratio']:10.1f} x real time")
    print(f"peak resident memory   {figures['rss']:10.1f} MB")
    if figures["first"] is not None:
        print(f"first displayed frame  {figures['first'] * 1000:10.1f} ms after start")


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", help="repeat to compare builds")
    parser.add_argument("--data", action="append", help="one per --program (or one for all)")
    parser.add_argument("--answers", default="5,2,3,1")
    parser.add_argument("--cards", help="card item numbers, e.g. 1,2,3,4,5 (port, IRQ, DMA as in --answers)")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()
    programs = args.program or [os.path.join(root, "build", "tarnvale")]
    datas = args.data or [os.path.join(root, "build", "data")]
    if len(datas) == 1:
        datas = datas * len(programs)
    if len(datas) != len(programs):
        print("give one --data for each --program, or one for all", file=sys.stderr)
        return 2
    resources = args.answers.split(",")[1:]
    cards = args.cards.split(",") if args.cards else [args.answers.split(",")[0]]

    if len(programs) == 1 and len(cards) == 1 and args.repeat == 1:
        figures = measure(programs[0], datas[0], args.answers, args.extra)
        if figures is None:
            return 1
        print_one(figures)
        return 0

    print(f"load average before: {load_average()}")
    best = {}
    for _ in range(args.repeat):
        for card in cards:
            answers = ",".join([card] + resources)
            for index, (program, data) in enumerate(zip(programs, datas)):
                figures = measure(program, data, answers, args.extra)
                if figures is None:
                    return 1
                key = (card, index)
                if key not in best or figures["wall"] < best[key]["wall"]:
                    best[key] = figures
    print(f"load average after:  {load_average()}")
    for index, program in enumerate(programs):
        print(f"program {index + 1}: {program}")
    print("card  program  virtual s   wall s   ratio  cpu s   peak RSS MB")
    for card in cards:
        for index in range(len(programs)):
            f = best[(card, index)]
            print(f"{card:>4}  {index + 1:>7}  {f['length']:9.3f}  {f['wall']:7.3f}  {f['ratio']:6.1f}  "
                  f"{f['cpu']:5.2f}  {f['rss']:11.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
