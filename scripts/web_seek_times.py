#!/usr/bin/python3
"""Times seeks in the page, in Debian's headless Chromium: from the page's
call (as its keys and seek bar make it) to the landing's first frame drawn
on the canvas, for each chapter in turn (Page Down) and a seek to each of ten
moments; the window's figures for the same seeks come from seek_times.py.

  web_seek_times.py [--page build-web/page]

Prints one line per seek and the median of each kind, with the load.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser  # noqa: E402

MOMENTS = [30, 65, 100, 135, 170, 205, 240, 275, 310, 345]  # as seek_times.py has them
WATCH = 2.0

# Calls the seek, then resolves with the milliseconds to the first frame
# drawn once the session has arrived (neither a chapter nor a moment to go to).
SEEK = '''const [how, arg, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const t = window.tarnvale, m = t.module, asked = performance.now();
if (how === 'chapter') m._tarnvale_web_seek(0);
else m.ccall('tarnvale_web_seek_moment', 'number', ['string'], [arg]);
let arrivedFrames = null;
const look = () => {
  const pending = m._tarnvale_web_going_to() !== 0 || m._tarnvale_web_seeking() !== 0;
  if (!pending && arrivedFrames === null) arrivedFrames = t.frames;
  if (arrivedFrames !== null && t.frames > arrivedFrames) return done(performance.now() - asked);
  if (performance.now() - asked > 30000) return done(null);
  requestAnimationFrame(look);
};
requestAnimationFrame(look);'''


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', default=os.path.join(ROOT, 'build-web', 'page'))
    options = parser.parse_args()
    missing = browser.available()
    if missing:
        print(f'cannot run: {missing}')
        return 1
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'scripts', 'web_serve.py'), options.page],
                              stdout=subprocess.PIPE, text=True)
    scratch = tempfile.mkdtemp(prefix='tarnvale-web-seeks-')
    chromium = browser.Browser(scratch)
    chromium.driver.set_script_timeout(60)
    try:
        url = server.stdout.readline().strip()
        chromium.open(url + '?answers=1,1,1,1')
        chromium.wait_for('window.tarnvale.chapter >= 1', 60)
        time.sleep(WATCH)
        load = os.getloadavg()[0]
        rows = []
        for chapter in range(2, 15):
            rows.append((f'chapter {chapter}', chromium.driver.execute_async_script(SEEK, 'chapter', '')))
            time.sleep(WATCH)
        for moment in MOMENTS:
            rows.append((f't={moment}', chromium.driver.execute_async_script(SEEK, 'moment', f't={moment}')))
            time.sleep(WATCH)
        print(f'the page (load {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end; {os.cpu_count()} cores)')
        print(f'{"seek":<12} {"picture":>8}  (ms)')
        for name, ms in rows:
            print(f'{name:<12} {ms:>8.0f}' if ms is not None else f'{name:<12} {"-":>8}')
        for kind, prefix in (('chapters', 'chapter'), ('far jumps', 't=')):
            values = [ms for name, ms in rows if name.startswith(prefix) and ms is not None]
            if values:
                print(f'  {kind}: {min(values):.0f} to {max(values):.0f} ms, median {statistics.median(values):.0f} ms')
    finally:
        chromium.close()
        server.terminate()
        server.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
