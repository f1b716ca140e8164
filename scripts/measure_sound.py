#!/usr/bin/env python3
"""Sets the card's sound in the headless show beside libopenmpt rendering the
show's module alone, card by card, and prints one table with the machine's load.

  scripts/measure_sound.py [--build build] [--cards 1,2,3,4,5] [--repeat 3]
                           [--mixing card|modern] [--program OLD/tarnvale --no-mixing-option]

For each card, taking turns so that a change in the load falls on all alike,
the best of --repeat runs of:
  library  build/bench/render_alone: libopenmpt alone at the card's rate,
           channels and interpolation, in the card's half-buffer pieces;
  show     the headless show with --audio-out: its wall time and speed (the
           trace's virtual length over the wall time), and the CPU time of its
           render thread ("card-render"), of the position timeline's players
           ("song-timeline") and of the thread writing the WAV file
           ("card-listener"), read from /proc while it runs.
"render / library" is the render thread's time over the library's own (a
program whose threads have no names shows 0 for them).
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

CARDS = {"1": "Gravis Ultrasound", "2": "SoundBlaster 1.0", "3": "SoundBlaster 2.0",
         "4": "SoundBlaster Pro", "5": "SoundBlaster 16"}


def thread_times(pid, seen):
    """Adds each named thread's CPU nanoseconds so far into seen[(name, tid)]."""
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(task + "/comm") as comm, open(task + "/schedstat") as stat:
                name = comm.read().strip()
                seen[(name, task)] = int(stat.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass


def last_trace_ms(path):
    last = None
    with open(path) as trace:
        for line in trace:
            if line[:1].isdigit():
                last = line
    return float(last.split("\t")[0]) if last else 0.0


def run_show(program, data, card, mixing):
    with tempfile.TemporaryDirectory(prefix="tarnvale-sound-") as scratch:
        trace = os.path.join(scratch, "trace.tsv")
        command = [program, "--headless", "--data", data, "--answers", f"{card},1,1,1",
                   "--trace", trace, "--audio-out", os.path.join(scratch, "card.wav")]
        if mixing:
            command += ["--mixing", mixing]
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        seen = {}
        while process.poll() is None:
            thread_times(process.pid, seen)
            time.sleep(0.001)
        wall = time.monotonic() - start
        if process.returncode != 0:
            sys.exit(f"{' '.join(command)} exited with {process.returncode}")
        length = last_trace_ms(trace) / 1000.0

    def seconds(name):
        return sum(ns for (thread, _), ns in seen.items() if thread == name) / 1e9

    return {"wall": wall, "length": length, "render": seconds("card-render"),
            "timeline": seconds("song-timeline"), "writes": seconds("card-listener")}


def run_library(tool, music_dat, card, mixing):
    out = subprocess.run([tool, music_dat, card, mixing], check=True, capture_output=True, text=True).stdout
    rate, channels, taps, piece, song, wall, cpu = out.split()
    return {"rate": int(rate), "channels": int(channels), "taps": int(taps), "piece": int(piece),
            "song": float(song), "wall": float(wall), "cpu": float(cpu)}


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--cards", default="1,2,3,4,5")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--mixing", default="card", choices=["card", "modern"])
    parser.add_argument("--program", help="another tarnvale (its data beside it in data/), e.g. an older build")
    parser.add_argument("--no-mixing-option", action="store_true",
                        help="the program predates --mixing: it is run without (its sound is modern mixing)")
    args = parser.parse_args()
    program = args.program or os.path.join(args.build, "tarnvale")
    data = os.path.join(os.path.dirname(program), "data")
    tool = os.path.join(args.build, "bench", "render_alone")
    cards = args.cards.split(",")

    print(f"load average before: {load_average()}  ({os.cpu_count()} cores)")
    library, show = {}, {}
    for _ in range(args.repeat):
        for card in cards:
            figures = run_library(tool, os.path.join(data, "MUSIC.DAT"), card, args.mixing)
            if card not in library or figures["cpu"] < library[card]["cpu"]:
                library[card] = figures
            figures = run_show(program, data, card, None if args.no_mixing_option else args.mixing)
            if card not in show or figures["wall"] < show[card]["wall"]:
                show[card] = figures
    print(f"load average after:  {load_average()}")
    print(f"mixing: {args.mixing}; best of {args.repeat}")
    print()
    print("| card | rate, channels, filter, piece | library alone | show with --audio-out "
          "| render thread | timeline | file writes | render / library |")
    print("|---|---|---|---|---|---|---|---|")
    for card in cards:
        lib, run = library[card], show[card]
        print(f"| {CARDS.get(card, card)} | {lib['rate']} Hz, {lib['channels']}, {lib['taps']}, {lib['piece']} "
              f"| {lib['cpu']:.3f} s ({lib['song'] / lib['cpu']:.0f}x) "
              f"| {run['wall']:.3f} s ({run['length'] / run['wall']:.0f}x) "
              f"| {run['render']:.3f} s | {run['timeline']:.3f} s | {run['writes']:.3f} s "
              f"| {run['render'] / lib['cpu']:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
