#!/usr/bin/env python3
"""Measures how long seeks take in the window, as a viewer waits for them:
from the key to the landing's first picture on the screen and its first
sound taken by the sound device (SDL's dummy video and audio drivers stand in
for a screen and a device). The program says where each seek's time went
(TARNVALE_SEEK_TIMES): the run under way ending, the new run's skip to its
landing at full speed, the picture, the sound.

  scripts/seek_times.py [--program build/tarnvale] [--data build/data] [--cards 1,5]

Each chapter in turn (Page Down from the one before), then at ten moments a
seek there (a far jump) and 5 s on and back. With several --program (and
--label) the builds take turns. A build whose key scripts have no seek=WHEN
is measured on the chapters alone. Prints one table per build and card and
the machine's load beside it.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

CARD_ANSWERS = {1: '1,1,1,1', 2: '2,2,3,1', 3: '3,1,1,1', 4: '4,1,1,1', 5: '5,2,3,1'}
MOMENTS = [30, 65, 100, 135, 170, 205, 240, 275, 310, 345]  # seconds since power-on
CHAPTERS = 14
# Viewing between seeks: the landing plays on a while, as a viewer would watch it.
WATCH = 2
LINE = re.compile(r'seek: run ended ([\d.]+) ms, landed ([\d.]+) ms, picture ([\d.]+) ms, sound ([\d.]+) ms')


def plan(with_moments):
    """The key script and a name for each seek in it."""
    keys, names = ['t=3 PageDown'], ['chapter 2']
    for chapter in range(3, CHAPTERS + 1):
        keys.append(f'+{WATCH} PageDown')
        names.append(f'chapter {chapter}')
    if with_moments:
        for moment in MOMENTS:
            keys += [f'+{WATCH} seek=t={moment}', f'+{WATCH} Right', f'+{WATCH} Left']
            names += [f't={moment}', f't={moment} +5 s', f't={moment} +5 -5 s']
    keys.append(f'+{WATCH} Esc')
    return '; '.join(keys), names


def takes_moments(program, data):
    """Whether the build's key scripts have seek=WHEN."""
    result = subprocess.run([program, '--headless', '--data', data, '--answers', '1,1,1,1', '--keys',
                             't=0 seek=t=1; t=0 Esc'], capture_output=True, text=True, timeout=120)
    return result.returncode == 0


def measure(program, data, card, with_moments):
    keys, names = plan(with_moments)
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', TARNVALE_SEEK_TIMES='1')
    load = os.getloadavg()[0]
    result = subprocess.run([program, '--data', data, '--answers', CARD_ANSWERS[card], '--keys', keys],
                            env=env, capture_output=True, text=True, timeout=900)
    rows = [tuple(float(x) for x in m.groups()) for m in LINE.finditer(result.stderr)]
    if len(rows) != len(names):
        print(f'{program} card {card}: {len(rows)} seeks measured of {len(names)} asked '
              f'(exit code {result.returncode})', file=sys.stderr)
        print(result.stderr[-2000:], file=sys.stderr)
    return list(zip(names, rows)), load, (load + os.getloadavg()[0]) / 2


def print_table(label, card, measured, load_before, load_mean):
    print(f'\n{label}, card {card} (load {load_before:.1f} at the start, {load_mean:.1f} on average; '
          f'{os.cpu_count()} cores)')
    print(f'{"seek":<20} {"run ended":>10} {"landed":>8} {"picture":>8} {"sound":>8} {"both":>8}  (ms)')
    for name, (ended, landed, picture, sound) in measured:
        print(f'{name:<20} {ended:>10.0f} {landed:>8.0f} {picture:>8.0f} {sound:>8.0f} {max(picture, sound):>8.0f}')
    for kind, test in (('chapters', lambda n: n.startswith('chapter')),
                       ('far jumps', lambda n: n.startswith('t=') and 's' not in n),
                       ('5 s on and back', lambda n: n.endswith(' s'))):
        both = [max(row[2], row[3]) for name, row in measured if test(name)]
        if both:
            print(f'  {kind}: {min(both):.0f} to {max(both):.0f} ms, median {statistics.median(both):.0f} ms '
                  f'({len(both)} seeks)')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--program', action='append')
    parser.add_argument('--data', action='append')
    parser.add_argument('--label', action='append')
    parser.add_argument('--cards', default='1,5')
    options = parser.parse_args()
    programs = options.program or ['build/tarnvale']
    datas = options.data or ['build/data'] * len(programs)
    labels = options.label or programs
    if len(datas) != len(programs) or len(labels) != len(programs):
        parser.error('give --data and --label once for each --program, or not at all')
    cards = [int(card) for card in options.cards.split(',')]
    moments = [takes_moments(program, data) for program, data in zip(programs, datas)]
    results = {}
    for card in cards:
        for index, (program, data) in enumerate(zip(programs, datas)):  # the builds take turns
            results[(index, card)] = measure(program, data, card, moments[index])
    for index, label in enumerate(labels):
        for card in cards:
            print_table(label, card, *results[(index, card)])
    return 0


if __name__ == '__main__':
    sys.exit(main())
