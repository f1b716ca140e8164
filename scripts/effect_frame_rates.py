#!/usr/bin/env python3
"""Frames per second of every step of the show, per cost profile, from
headless traces: a frame counts when its pixels differ from the frame
displayed before it (the trace's pixel CRC changes), over the stretch of
music in which the step draws. Also lists the black stretches of the show.

  scripts/effect_frame_rates.py [--program build/tarnvale] [--data build/data]
      [--machines isa,vlb] [--before-program P --before-data D]
      [--trace LABEL=FILE ...] [--palette] [--breaks SECONDS]

With --before-program the same machines are run on a second build as well,
side by side with the first, so that both see the same load on the machine.
Traces given with --trace are read instead of running anything. Frame rates
at the display's refresh (70 Hz in mode 13h) mean the effect draws at least
one new frame for every retrace. With --palette a frame whose DAC alone
changed counts too (the opening, the title and the closing pictures change
mostly their palettes). The machine's load is printed first: the figures are
wall-clock independent, but a shared machine slows the runs, not the counts.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zlib

# The steps of the timeline and the music positions between which each draws.
STEPS = [
    (1, "opening", (0, 0), (1, 52)),
    (2, "title and wipe", (2, 0), (4, 0)),
    (3, "stretched picture", (4, 0), (11, 0)),
    (4, "sine rings", (12, 0), (19, 0)),
    (5, "triangle tunnel", (19, 0), (24, 0)),
    (6, "torus", (24, 0), (27, 0)),
    (7, "chequered sphere", (27, 0), (30, 0)),
    (8, "plasma", (30, 0), (35, 50)),
    (9, "smoke", (35, 50), (40, 0)),
    (10, "bouncing sprite", (42, 0), (48, 0)),
    (11, "additive fans", (48, 0), (53, 0)),
    (12, "closing picture 1", (54, 0), (57, 0)),
    (13, "closing picture 2", (57, 0), (60, 0)),
    (14, "closing picture 3", (60, 0), (63, 0)),
]

BLACK_DAC = "%08x" % zlib.crc32(bytes(768))
BLANK = {"%08x" % zlib.crc32(bytes(w * h)) for w, h in [(320, 200), (256, 256), (360, 480)]}


def read_trace(path):
    frames = []
    with open(path) as trace:
        next(trace)  # the header
        for line in trace:
            ms, order, row, width, height, pixels, dac = line.split()
            frames.append((float(ms), (int(order), int(row)), int(width), pixels, dac))
    return frames


def first_at(frames, position):
    for ms, at, *_ in frames:
        if at >= position:
            return ms
    return None


def frame_rate(frames, start, end, palette):
    begin, finish = first_at(frames, start), first_at(frames, end)
    if begin is None or finish is None or finish <= begin:
        return None
    changes = 0
    for previous, frame in zip(frames, frames[1:]):
        changed = frame[3] != previous[3] or (palette and frame[4] != previous[4])
        if begin < frame[0] <= finish and changed:
            changes += 1
    return changes / ((finish - begin) / 1000.0)


def black_stretches(frames, shortest_seconds):
    """Stretches of graphics frames that show nothing: a black DAC or a frame of zeros."""
    stretches, since = [], None
    for ms, at, width, pixels, dac in frames:
        black = width != 720 and (dac == BLACK_DAC or pixels in BLANK)
        if black and since is None:
            since = (ms, at)
        elif not black and since is not None:
            if ms - since[0] >= shortest_seconds * 1000:
                stretches.append((since, (ms, at)))
            since = None
    return stretches


def run_show(program, data, machine, trace):
    return subprocess.Popen([program, "--headless", "--data", data, "--answers", "1,1,1,1",
                             "--machine", machine, "--trace", trace],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(root, "build", "tarnvale"))
    parser.add_argument("--data", default=os.path.join(root, "build", "data"))
    parser.add_argument("--machines", default="isa,vlb")
    parser.add_argument("--before-program")
    parser.add_argument("--before-data")
    parser.add_argument("--trace", action="append", default=[], metavar="LABEL=FILE")
    parser.add_argument("--palette", action="store_true", help="count palette changes as new frames")
    parser.add_argument("--breaks", type=float, default=2.0, metavar="SECONDS",
                        help="list black stretches at least this long (0: none)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tarnvale-frame-rates-") as scratch:
        columns = []  # (label, trace path)
        for given in args.trace:
            label, _, path = given.partition("=")
            columns.append((label, path))
        if not columns:
            builds = []
            if args.before_program:
                builds.append(("before", args.before_program, args.before_data or args.data))
            builds.append(("after" if args.before_program else "", args.program, args.data))
            running = []
            for name, program, data in builds:
                for machine in args.machines.split(","):
                    label = (name + " " + machine).strip()
                    path = os.path.join(scratch, label.replace(" ", "-") + ".tsv")
                    running.append((label, path, run_show(program, data, machine, path)))
            for label, path, process in running:
                if process.wait() != 0:
                    sys.exit(f"{label}: tarnvale exited with {process.returncode}")
                columns.append((label, path))

        traces = [(label, read_trace(path)) for label, path in columns]
        print("load average %.2f %.2f %.2f" % os.getloadavg())
        print("frames per second (distinct displayed frames%s)" % (", palette changes counted" if args.palette else ""))
        print("| step | effect | " + " | ".join(label for label, _ in traces) + " |")
        print("|---|---|" + "---|" * len(traces))
        for number, name, start, end in STEPS:
            cells = []
            for _, frames in traces:
                rate = frame_rate(frames, start, end, args.palette)
                cells.append("-" if rate is None else f"{rate:.1f}")
            print(f"| {number} | {name} | " + " | ".join(cells) + " |")

        if args.breaks > 0:
            for label, frames in traces:
                print(f"\n{label}: black for {args.breaks:g} s or more")
                for (since_ms, since_at), (until_ms, until_at) in black_stretches(frames, args.breaks):
                    print(f"  {since_ms / 1000:7.2f} s ({since_at[0]},{since_at[1]}) to "
                          f"{until_ms / 1000:7.2f} s ({until_at[0]},{until_at[1]}): "
                          f"{(until_ms - since_ms) / 1000:.2f} s")


if __name__ == "__main__":
    main()
