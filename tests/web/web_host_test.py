#!/usr/bin/env python3
"""The page as a web site serves it, in Debian's headless Chromium.

  web_host_test.py --page DIR

Serves a copy of the page's folder from a subfolder of a plain static server
(Python's http.server: no isolation headers, no compressed copies) and
checks that the page isolates itself through its service worker, shows the
first question and, after four Enter presses, the first effect; that with the
server stopped a second visit still reaches the first question (the cache);
that a new build put in the folder replaces the cached one at the next visit;
that the browser finds the page installable; that where the browser holds the
sound back, a page opened with ?answers= says so on the canvas and moves on
after one click; and that a file:// address gets one line saying why the page
cannot run. Exits 77 (skipped) when Chromium, its driver or the page is
missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_skip  # noqa: E402

try:
    import browser as chromium  # noqa: E402
except ImportError:  # Debian's python3-selenium is missing; page_skip says so
    chromium = None

SUBFOLDER = os.path.join('games', 'tarnvale')

failures = []


def check(condition, message):
    print(('ok    ' if condition else 'FAIL  ') + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


class StaticServer:
    """python3 -m http.server on 127.0.0.1, serving `root` as most hosts serve files."""

    def __init__(self, root):
        self.root = root
        self.process = None
        self.port = 0  # any free one at first, then the same again (the same site)

    def start(self):
        self.process = subprocess.Popen([sys.executable, '-u', '-m', 'http.server', '--bind', '127.0.0.1',
                                         '--directory', self.root, str(self.port)],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()  # "Serving HTTP on 127.0.0.1 port N (...) ..."
        if ' port ' not in line:
            raise RuntimeError(f'http.server does not serve on port {self.port}')
        self.port = int(line.split(' port ')[1].split()[0])
        return f'http://127.0.0.1:{self.port}/'

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(10)
            self.process = None


def copy_page(page, folder):
    """The page's files without their compressed copies, which a plain server does not use."""
    shutil.copytree(page, folder, ignore=shutil.ignore_patterns('*.br', '*.gz'))


# The first question is on the canvas: the 720x400 text screen, the bar of
# item 1 on row 11 in blue.
FIRST_QUESTION = '''(() => { const c = document.getElementById('canvas');
  if (c.width !== 720 || !window.tarnvale || !window.tarnvale.frames) return false;
  const p = c.getContext('2d').getImageData(23 * 9 + 4, 10 * 16 + 8, 1, 1).data;
  return p[0] === 0 && p[1] === 0 && p[2] === 170; })()'''
STATUS = "document.getElementById('status').textContent"


def plain_server(browser, url):
    """The first visit: the worker installed, the page loaded again through it, isolated."""
    browser.open(url)
    shown = browser.wait_for(FIRST_QUESTION, 60)
    isolated, controlled, loads = browser.run(
        'return [window.crossOriginIsolated, Boolean(navigator.serviceWorker.controller), '
        'performance.getEntriesByType("navigation")[0].type];')
    check(shown and isolated and controlled,
          f'from a subfolder of a plain static server the page isolates itself and shows the first question '
          f'(isolated {isolated}, served by its worker {controlled}, this load: {loads})')
    if not shown or not browser.wait_for('window.tarnvale.dataLoaded', 30):
        return False
    for _ in range(4):
        browser.press('Enter', 0.1)
    effect = browser.wait_for('window.tarnvale.chapter >= 1 && window.tarnvale.position && '
                              '(window.tarnvale.position[0] > 0 || window.tarnvale.position[1] > 0) && '
                              'document.getElementById("canvas").width !== 720', 30)
    width, height, position = browser.run('const c = document.getElementById("canvas"); '
                                          'return [c.width, c.height, window.tarnvale.position];')
    return check(bool(effect), f'four Enter presses start the first effect with its music '
                 f'({width}x{height}, music at {position})')


def offline(browser, url, server):
    """The second visit with the server gone: everything from the worker's cache."""
    server.stop()
    browser.open(url)
    shown = browser.wait_for(FIRST_QUESTION, 60)
    loaded = shown and browser.wait_for('window.tarnvale.dataLoaded', 30)
    check(bool(shown and loaded), f'with the server stopped a second visit shows the first question and has its '
          f'data files ("{browser.run("return " + STATUS)}")')


def new_build(browser, url, server, folder):
    """A new build in the folder: the next visit plays it, not the cached one."""
    worker = os.path.join(folder, 'tarnvale_sw.js')
    text = open(worker).read()
    build_line = next(line for line in text.splitlines() if line.startswith('const Build = '))
    open(worker, 'w').write(text.replace(build_line, "const Build = 'the-next-build';"))
    index = os.path.join(folder, 'index.html')
    page = open(index).read()
    open(index, 'w').write(page.replace('<title>Tarnvale</title>', '<title>Tarnvale, next</title>'))
    server.start()
    browser.open(url)
    replaced = browser.wait_for('document.title === "Tarnvale, next"', 60)
    caches = browser.run('return caches.keys();') if replaced else None
    check(bool(replaced) and caches == ['tarnvale-the-next-build'],
          f'a new build in the folder replaces the cached one at the next visit (title '
          f'"{browser.run("return document.title;")}", caches {caches})')


def installable(browser):
    """What the browser would say against offering to install the page."""
    errors = browser.driver.execute_cdp_cmd('Page.getInstallabilityErrors', {}).get('installabilityErrors')
    manifest = browser.driver.execute_cdp_cmd('Page.getAppManifest', {})
    check(errors == [] and not manifest.get('errors') and '"Tarnvale"' in manifest.get('data', ''),
          f'the browser finds the page installable, with its manifest (errors: {errors}, '
          f'{manifest.get("errors")})')


def sound_held_back(browser, url):
    """A browser that starts sound only after a gesture: the prompt, then one click."""
    browser.open(url + '?answers=1,1,1,1')
    prompt = browser.wait_for('!document.getElementById("prompt").hidden && document.getElementById("prompt")'
                              '.getBoundingClientRect().width > 0 && document.getElementById("prompt").textContent', 60)
    if not check(prompt == 'Click or press a key to start', f'where the sound is held back the canvas says so '
                 f'("{prompt}")'):
        return
    time.sleep(1.0)
    waiting = browser.run('return window.tarnvale.position;')
    canvas = browser.driver.find_element('id', 'canvas')
    prompt_box = browser.run('const p = document.getElementById("prompt").getBoundingClientRect(), '
                             'c = document.getElementById("canvas").getBoundingClientRect(); '
                             'return p.left >= c.left && p.right <= c.right && p.top >= c.top && p.bottom <= c.bottom;')
    check(prompt_box, 'the prompt lies on the canvas')
    browser.click(canvas)
    moved = browser.wait_for('window.tarnvale.audio.pulled > 0 && window.tarnvale.position && '
                             '(window.tarnvale.position[0] > 0 || window.tarnvale.position[1] > 0)', 20)
    hidden, position, status = browser.run(f'return [document.getElementById("prompt").hidden, '
                                           f'window.tarnvale.position, {STATUS}];')
    check(waiting in ([0, 0], None) and bool(moved) and hidden,
          f'one click starts the sound and the show moves on (music at {waiting} before, {position} after; '
          f'"{status[:60]}…")')


def file_address(browser, page):
    browser.open('file://' + os.path.abspath(page) + '/index.html')
    status = browser.wait_for(f'window.tarnvale && window.tarnvale.done && {STATUS}', 20)
    check(bool(status) and 'web server' in status and '\n' not in status,
          f'a file:// address says in one line that the page runs from a web server ("{status}")')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', required=True)
    options = parser.parse_args()
    why = page_skip.reason(options.page)
    if why:
        print(f'skipped: {why}')
        return page_skip.SKIPPED

    scratch = tempfile.mkdtemp(prefix='tarnvale-web-host-')
    root = os.path.join(scratch, 'site')
    folder = os.path.join(root, SUBFOLDER)
    copy_page(options.page, folder)
    server = StaticServer(root)
    browsers = []
    try:
        url = server.start() + SUBFOLDER + '/'
        visitor = chromium.Browser(scratch)
        browsers.append(visitor)
        if plain_server(visitor, url):
            installable(visitor)
            offline(visitor, url, server)
            new_build(visitor, url, server, folder)
        held = chromium.Browser(scratch, autoplay=False)
        browsers.append(held)
        if not server.process:
            server.start()
        sound_held_back(held, url)
        file_address(held, options.page)
    finally:
        for browser in browsers:
            browser.close()
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f'{len(failures)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
