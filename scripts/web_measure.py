#!/usr/bin/python3
"""Times the whole show headless in the page, in Debian's headless Chromium,
against the native program on the same machine, run after run in turn.

  web_measure.py --page DIR [--program TARNVALE --data DIR] [--runs N] [--trace]

Prints, per run and as the median: the page's time from its program's start
to its end (window.tarnvale.runMs) and, with --program, the native headless
run's wall time and the ratio; then the bytes the server sent for the
headless pages (compressed where the browser accepted it). --trace: both
write the trace (the page into its memory, native into a scratch folder)."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser  # noqa: E402

ANSWERS = '1,1,1,1'


def native_seconds(program, data, trace):
    started = time.monotonic()
    subprocess.run([program, '--headless', '--data', data, '--answers', ANSWERS] + (['--trace', trace] if trace else []),
                   stdout=subprocess.DEVNULL, check=True, timeout=300)
    return time.monotonic() - started


def page_seconds(chromium, url, trace):
    chromium.open(url + '?headless&answers=' + ANSWERS + ('&trace' if trace else ''))
    if not chromium.wait_for('window.tarnvale.done', 300, poll=0.05):
        raise RuntimeError('the headless page did not end')
    exit_code, run_ms = chromium.run('return [window.tarnvale.exitCode, window.tarnvale.runMs];')
    if exit_code != 0:
        raise RuntimeError(f'the headless page exited with {exit_code}')
    return run_ms / 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', required=True)
    parser.add_argument('--program')
    parser.add_argument('--data')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--trace', action='store_true')
    options = parser.parse_args()
    missing = browser.available()
    if missing:
        print(f'web_measure.py: {missing}', file=sys.stderr)
        return 1
    if options.program and not options.data:
        parser.error('--program needs --data')
    scratch = tempfile.mkdtemp(prefix='tarnvale-measure-')
    log = os.path.join(scratch, 'served.tsv')
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'scripts', 'web_serve.py'), '--log', log,
                               options.page], stdout=subprocess.PIPE, text=True)
    chromium = None
    try:
        url = server.stdout.readline().strip()
        chromium = browser.Browser(scratch)
        pages, natives = [], []
        for run in range(options.runs):
            pages.append(page_seconds(chromium, url, options.trace))
            line = f'run {run + 1}: page {pages[-1]:.2f} s'
            if options.program:
                natives.append(native_seconds(options.program, options.data,
                                              os.path.join(scratch, 'trace.tsv') if options.trace else None))
                line += f', native {natives[-1]:.2f} s, ratio {pages[-1] / natives[-1]:.2f}'
            print(line, flush=True)
        line = f'median: page {statistics.median(pages):.2f} s'
        if natives:
            ratios = [p / n for p, n in zip(pages, natives)]
            line += (f', native {statistics.median(natives):.2f} s, '
                     f'ratio {statistics.median(ratios):.2f}')
        print(line)
        sent = sum(int(fields[3]) for fields in (row.rstrip('\n').split('\t') for row in open(log))
                   if fields[1] == '200')
        print(f'sent for {options.runs} headless page(s): {sent / 1e6:.3f} MB (the runs after the first '
              'revalidate the browser\'s cached copies)')
    finally:
        if chromium:
            chromium.close()
        server.terminate()
        server.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
