#!/usr/bin/python3
"""Screenshots of the page on a phone held upright (390x844 CSS pixels,
touch), in Debian's headless Chromium: at the first question and during the
show, to look at the layout.

  web_phone_screenshots.py --page DIR --out DIR

Writes phone-questions.png and phone-show.png (1170x2532 device pixels) into
--out and prints the boxes of the picture, the seek bar and the status line."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser  # noqa: E402

BOXES = '''return ['canvas', 'seekbar', 'status'].map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return id + ' ' + Math.round(r.top) + '..' + Math.round(r.bottom) + ' x ' + Math.round(r.left) + '..' + Math.round(r.right);
}).join(', ');'''


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', required=True)
    parser.add_argument('--out', required=True)
    options = parser.parse_args()
    missing = browser.available()
    if missing:
        print(f'web_phone_screenshots.py: {missing}', file=sys.stderr)
        return 1
    os.makedirs(options.out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix='tarnvale-phone-')
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'scripts', 'web_serve.py'), options.page],
                              stdout=subprocess.PIPE, text=True)
    phone = None
    try:
        url = server.stdout.readline().strip()
        phone = browser.Browser(scratch, phone=True)
        phone.open(url)
        if not phone.wait_for('window.tarnvale.frames > 0 && window.tarnvale.dataLoaded', 60):
            print('web_phone_screenshots.py: the page shows no question', file=sys.stderr)
            return 1
        time.sleep(0.5)
        phone.driver.save_screenshot(os.path.join(options.out, 'phone-questions.png'))
        print('questions: ' + phone.run(BOXES))
        canvas = phone.driver.find_element('id', 'canvas')
        for _ in range(4):
            phone.tap(canvas)
        # Inside the title picture, which stands still.
        if not phone.wait_for('window.tarnvale.position && window.tarnvale.position[0] >= 2', 60):
            print('web_phone_screenshots.py: the show does not reach order 2', file=sys.stderr)
            return 1
        phone.driver.save_screenshot(os.path.join(options.out, 'phone-show.png'))
        print('show: ' + phone.run(BOXES))
        print('status: ' + phone.run("return document.getElementById('status').textContent;"))
    finally:
        if phone:
            phone.close()
        server.terminate()
        server.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
