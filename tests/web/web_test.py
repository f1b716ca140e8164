#!/usr/bin/env python3
"""The page in Debian's headless Chromium, against the native program.

  web_test.py --page DIR --program TARNVALE --data DIR

Checks that the page's headless trace of the whole show equals the native
--trace byte for byte; that in the window form the first question is on the
canvas, four key presses answer the questions, the music plays through
WebAudio and is not silent, the canvas at a music position equals the native
snapshot of that moment pixel for pixel, and Esc fades the show out and ends
it; that a data file dropped on the page is the one the program reads; and
that the program's own lines (a refused DMA channel) are shown on the page.
Prints the figures (download size, time to the first question, headless
speed). Exits 77 (skipped) when Chromium, its driver or the page is missing.
"""
import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

SKIPPED = 77
ANSWERS = '1,1,1,1'
# The title picture stands still from 2:0 to 2:63: the moment to compare.
PICTURE_MOMENT = '2:10'
CHROMIUM, DRIVER = '/usr/bin/chromium', '/usr/bin/chromedriver'
SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'web_serve.py')

failures = []


def check(condition, message):
    print(('ok    ' if condition else 'FAIL  ') + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def read_indexed_png(path):
    """(width, height, rgb bytes) of an 8-bit indexed PNG."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    at, idat, palette = 8, b'', b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour == 3, 'not an 8-bit indexed PNG'
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b, c = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    rgb = bytearray()
    for row in rows:
        for index in row:
            rgb += palette[index * 3:index * 3 + 3]
    return width, height, bytes(rgb)


# The canvas as [width, height, base64 RGBA], read in the page.
CANVAS = '''const c = document.getElementById('canvas');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let s = ''; for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
return [c.width, c.height, btoa(s)];'''

# One pixel of the canvas: [width, height, r, g, b].
PIXEL = '''const c = document.getElementById('canvas');
const p = c.getContext('2d').getImageData(arguments[0], arguments[1], 1, 1).data;
return [c.width, c.height, p[0], p[1], p[2]];'''

# Records the canvas's mean brightness on each animation frame into
# window.brightness.
BRIGHTNESS_RECORDER = '''window.brightness = [];
const c = document.getElementById('canvas'), g = c.getContext('2d');
const sample = () => {
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let sum = 0; for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
  window.brightness.push(sum / (d.length / 4) / 3);
  if (!window.tarnvale.done) requestAnimationFrame(sample);
};
requestAnimationFrame(sample);'''


def run_native(program, data, scratch):
    trace = os.path.join(scratch, 'native-trace.tsv')
    snapshots = os.path.join(scratch, 'native-snapshots')
    started = time.time()
    subprocess.run([program, '--headless', '--data', data, '--answers', ANSWERS, '--trace', trace,
                    '--snapshot', PICTURE_MOMENT, '--snapshot-dir', snapshots],
                   stdout=subprocess.DEVNULL, check=True, timeout=300)
    return open(trace).read(), os.path.join(snapshots, 'snap-1.png'), time.time() - started


def headless_trace(browser, url, native_trace, native_seconds):
    started = time.time()
    browser.open(url + '?headless&trace&answers=' + ANSWERS)
    done = browser.wait_for('window.tarnvale.done', 300, poll=0.1)
    seconds = time.time() - started
    if not check(done, 'the headless page ends the show'):
        return
    exit_code, trace, run_ms = browser.run('const t = window.tarnvale; return [t.exitCode, t.trace, t.runMs];')
    check(exit_code == 0, f'the headless page exits with 0 (got {exit_code})')
    check(trace == native_trace, 'the headless page\'s trace equals the native --trace byte for byte '
          f'({len(native_trace.splitlines()) - 1} frames)')
    print(f'figure: the whole show headless: page {run_ms / 1000:.1f} s ({seconds:.1f} s with loading), '
          f'native {native_seconds:.1f} s')


def text_pixel_is(browser, x, y, colour):
    width, height, *rgb = browser.run(PIXEL, x, y)
    return width == 720 and height == 400 and tuple(rgb) == colour


def window_form(browser, url, native_snapshot):
    started = time.time()
    browser.open(url + '?hold=' + PICTURE_MOMENT)
    # The first question: its title bar cyan on row 8, the bar of item 1 on row 11 blue.
    deadline, shown = time.time() + 60, False
    while time.time() < deadline and not shown:
        shown = (text_pixel_is(browser, 30 * 9, 7 * 16 + 1, (0, 170, 170)) and
                 text_pixel_is(browser, 23 * 9 + 4, 10 * 16 + 8, (0, 0, 170)))
        if not shown:
            time.sleep(0.05)
    if not check(shown, 'the first question is on the canvas'):
        return
    print(f'figure: time to the first question: {time.time() - started:.2f} s after the page was asked for')

    for _ in range(4):
        browser.press('Enter', 0.15)
        time.sleep(1.0)
    check(browser.wait_for('window.tarnvale.audio.rate > 0', 10), 'four Enter presses answer the questions and '
          'the music starts')

    level, deadline = 0.0, time.time() + 10
    while time.time() < deadline and level <= 0.01:
        level = max(level, browser.run('return window.tarnvale.audioLevel();'))
        time.sleep(0.1)
    pulled = browser.run('return window.tarnvale.audio.pulled;')
    check(level > 0.01 and pulled > 0, f'the WebAudio graph plays the music (RMS {level:.3f}, {pulled} frames)')

    if check(browser.wait_for('window.tarnvale.holding', 60), f'the canvas holds the frame of {PICTURE_MOMENT}'):
        width, height, rgba = browser.run(CANVAS)
        rgba = base64.b64decode(rgba)
        canvas_rgb = b''.join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
        native_width, native_height, native_rgb = read_indexed_png(native_snapshot)
        colours = len({native_rgb[i:i + 3] for i in range(0, len(native_rgb), 3)})
        check(colours > 16, f'the native snapshot of {PICTURE_MOMENT} is a picture ({colours} colours)')
        differing = sum(1 for i in range(0, min(len(canvas_rgb), len(native_rgb)), 3)
                        if canvas_rgb[i:i + 3] != native_rgb[i:i + 3])
        check((width, height) == (native_width, native_height) and differing == 0,
              f'the canvas at {PICTURE_MOMENT} equals the native snapshot pixel for pixel '
              f'({width}x{height}, {differing} pixels differ)')

    browser.run('window.tarnvale.releaseHold();')
    time.sleep(1.0)
    position = 'return window.tarnvale.position;'
    browser.press('F9', 0.1)
    time.sleep(0.5)
    paused_at = browser.run(position)
    time.sleep(1.5)
    still = browser.run(position)
    browser.press('F9', 0.1)
    time.sleep(1.5)
    resumed = browser.run(position)
    check(paused_at == still and resumed != still,
          f'F9 pauses the show and resumes it (music at {paused_at}, {still}, then {resumed})')
    browser.run(BRIGHTNESS_RECORDER)
    time.sleep(0.3)
    browser.press('Escape', 0.15)
    ended = browser.wait_for('window.tarnvale.done', 20)
    exit_code, brightness = browser.run('return [window.tarnvale.exitCode, window.brightness];')
    if not check(ended and exit_code == 0, f'Esc ends the show (exit code {exit_code})'):
        return
    first, last = brightness[0], brightness[-1]
    between = [b for b in brightness if 0.1 * first < b < 0.9 * first]
    check(first > 20 and last < 1 and len(between) >= 3,
          f'Esc fades the picture out (brightness {first:.1f} to {last:.1f}, '
          f'{len(between)} frames on the way)')


# Inside the first closing picture, once it has faded in: a still picture.
CHAPTER = 12
CHAPTER_MOMENT = '56:0'


def chapter_mark(browser, url, program, data, scratch):
    """A click on a chapter's mark of the seek bar: a new run to the chapter,
    whose picture then equals the native program's at the same moment."""
    snapshots = os.path.join(scratch, 'native-chapter')
    subprocess.run([program, '--headless', '--data', data, '--answers', ANSWERS, '--snapshot', CHAPTER_MOMENT,
                    '--snapshot-dir', snapshots], stdout=subprocess.DEVNULL, check=True, timeout=300)
    browser.open(url + '?answers=' + ANSWERS + '&hold=' + CHAPTER_MOMENT)
    if not check(browser.wait_for('window.tarnvale.chapter >= 1', 60), 'the page shows the first chapter'):
        return
    marks = browser.run('return document.querySelectorAll("#seekbar .mark").length;')
    check(marks == 14, f'the seek bar has a mark for each of the 14 chapters ({marks})')
    browser.run(f'document.querySelector(\'#seekbar .mark[data-chapter="{CHAPTER}"]\').click();')
    if not check(browser.wait_for('window.tarnvale.holding', 60), f'the click goes on to {CHAPTER_MOMENT}'):
        return
    chapter, status = browser.run('return [window.tarnvale.chapter, document.getElementById("status").textContent];')
    check(chapter == CHAPTER and 'First closing picture' in status,
          f'the page is at chapter {CHAPTER} and says so ({chapter}, "{status}")')
    width, height, rgba = browser.run(CANVAS)
    rgba = base64.b64decode(rgba)
    canvas_rgb = b''.join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
    native_width, native_height, native_rgb = read_indexed_png(os.path.join(snapshots, 'snap-1.png'))
    differing = sum(1 for i in range(0, min(len(canvas_rgb), len(native_rgb)), 3)
                    if canvas_rgb[i:i + 3] != native_rgb[i:i + 3])
    check((width, height) == (native_width, native_height) and differing == 0,
          f'after the click the canvas at {CHAPTER_MOMENT} equals the native snapshot pixel for pixel '
          f'({width}x{height}, {differing} pixels differ)')


# Drops an empty music.dat on the page, as a user drops a file.
DROP_EMPTY_MUSIC = '''const files = new DataTransfer();
files.items.add(new File([new Uint8Array(0)], 'music.dat'));
window.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));'''


def dropped_files(browser, url):
    """The page form of --data: a file dropped on the page is the one the program reads."""
    browser.open(url)
    if not check(browser.wait_for('window.tarnvale.frames > 0', 60), 'the page shows the questions'):
        return
    browser.run(DROP_EMPTY_MUSIC)
    taken = browser.wait_for("document.getElementById('status').textContent.includes('Using your MUSIC.DAT')", 10)
    check(bool(taken), 'the page takes a dropped music.dat')
    for _ in range(4):
        browser.press('Enter', 0.15)
        time.sleep(1.0)
    ended = browser.wait_for('window.tarnvale.done', 20)
    exit_code, output = browser.run('return [window.tarnvale.exitCode, window.tarnvale.output.join("\\n")];')
    check(ended and exit_code == 1 and 'disk read failure' in output,
          f'the program reads the dropped, empty MUSIC.DAT and stops (exit code {exit_code})')


def refused_dma_channel(browser, url):
    """A DMA channel the card does not take: the demo's line is on the page, as on a terminal."""
    browser.open(url + '?answers=1,1,1,2')  # the Gravis Ultrasound on DMA channel 2
    ended = browser.wait_for('window.tarnvale.done', 60)
    exit_code, shown = browser.run('return [window.tarnvale.exitCode, document.body.innerText];')
    check(ended and exit_code == 1 and 'DMA channel not supported' in shown,
          f'a refused DMA channel shows "DMA channel not supported" on the page (exit code {exit_code})')


def download_size(page):
    total = 0
    for folder, _, files in os.walk(page):
        total += sum(os.path.getsize(os.path.join(folder, name)) for name in files)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', required=True)
    parser.add_argument('--program', required=True)
    parser.add_argument('--data', required=True)
    options = parser.parse_args()
    for path, what in ((CHROMIUM, 'chromium'), (DRIVER, 'chromium-driver')):
        if not os.access(path, os.X_OK):
            print(f'skipped: {what} is not installed ({path})')
            return SKIPPED
    if not os.path.isfile(os.path.join(options.page, 'tarnvale.wasm')):
        print(f'skipped: the page is not built in {options.page} (scripts/web_build.sh builds it)')
        return SKIPPED

    scratch = tempfile.mkdtemp(prefix='tarnvale-web-')
    server = browser = None
    try:
        native_trace, native_snapshot, native_seconds = run_native(options.program, options.data, scratch)
        server = subprocess.Popen([sys.executable, SERVER, options.page], stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip()
        if not check(url.startswith('http://127.0.0.1:'), f'the page is served on 127.0.0.1 ({url})'):
            return 1
        print(f'figure: the page downloads {download_size(options.page) / 1e6:.2f} MB '
              f'(of which the data files {download_size(os.path.join(options.page, "data")) / 1e6:.2f} MB)')
        browser = webdriver.Browser(os.path.join(scratch, 'profile-headless'), CHROMIUM, DRIVER)
        headless_trace(browser, url, native_trace, native_seconds)
        browser.close()
        browser = webdriver.Browser(os.path.join(scratch, 'profile-window'), CHROMIUM, DRIVER)
        window_form(browser, url, native_snapshot)
        browser.close()
        browser = webdriver.Browser(os.path.join(scratch, 'profile-chapter'), CHROMIUM, DRIVER)
        chapter_mark(browser, url, options.program, options.data, scratch)
        browser.close()
        browser = webdriver.Browser(os.path.join(scratch, 'profile-drop'), CHROMIUM, DRIVER)
        dropped_files(browser, url)
        refused_dma_channel(browser, url)
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f'{len(failures)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
