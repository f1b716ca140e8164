#!/usr/bin/python3
"""Times the whole show headless in the page, in Debian's headless Chromium,
against the native program on the same machine, run after run in turn.

  web_measure.py --page DIR [--against DIR] [--program TARNVALE --data DIR] [--runs N] [--trace]

Prints, per run and as the median: the page's time from its program's start
to its end (window.tarnvale.runMs) and, with --program, the native headless
run's wall time and the ratio; then the bytes the server sent for the
headless pages (compressed where the browser accepted it). --trace: both
write the trace (the page into its memory, native into a scratch folder).
--against: another build of the page (an older one, say), served and run in
a browser of its own in turn with the first, run after run, so that both
meet the same load of the machine; its figures follow the first's."""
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
    parser.add_argument('--against')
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
    folders = [options.page] + ([options.against] if options.against else [])
    names = ['page', 'against'][:len(folders)]
    logs = [os.path.join(scratch, f'served-{name}.tsv') for name in names]
    servers = [subprocess.Popen([sys.executable, os.path.join(ROOT, 'scripts', 'web_serve.py'), '--log', log, folder],
                                stdout=subprocess.PIPE, text=True) for folder, log in zip(folders, logs)]
    browsers = []
    try:
        urls = [server.stdout.readline().strip() for server in servers]
        browsers = [browser.Browser(scratch) for _ in folders]
        times = {name: [] for name in names}
        natives = []
        for run in range(options.runs):
            for name, chromium, url in zip(names, browsers, urls):
                times[name].append(page_seconds(chromium, url, options.trace))
            if options.program:
                natives.append(native_seconds(options.program, options.data,
                                              os.path.join(scratch, 'trace.tsv') if options.trace else None))
            print(f'run {run + 1}: ' + figures({name: [times[name][-1]] for name in names}, natives[-1:]), flush=True)
        print('median: ' + figures(times, natives))
        for name, log in zip(names, logs):
            sent = sum(int(fields[3]) for fields in (row.rstrip('\n').split('\t') for row in open(log))
                       if fields[1] == '200')
            print(f'sent for {options.runs} headless {name}(s): {sent / 1e6:.3f} MB (the runs after the first '
                  'revalidate the browser\'s cached copies)')
    finally:
        for chromium in browsers:
            chromium.close()
        for server in servers:
            server.terminate()
            server.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def figures(times, natives):
    """One line: each page's median time and, with native runs, theirs and the ratio."""
    parts = []
    for name, seconds in times.items():
        part = f'{name} {statistics.median(seconds):.2f} s'
        if natives:
            part += f' (ratio {statistics.median([p / n for p, n in zip(seconds, natives)]):.2f})'
        parts.append(part)
    if natives:
        parts.append(f'native {statistics.median(natives):.2f} s')
    return ', '.join(parts)


if __name__ == '__main__':
    sys.exit(main())
