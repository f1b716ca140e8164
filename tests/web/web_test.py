#!/usr/bin/env python3
"""The page in Debian's headless Chromium, against the native program.

  web_test.py --page DIR --program TARNVALE --data DIR

Checks that the page's headless trace of the whole show equals the native
--trace byte for byte; that in the window form the first question is on the
canvas after at most 1.6 MB sent, four key presses answer the questions, the
music plays through the AudioWorklet and is not silent, the canvas at a music
position equals the native snapshot of that moment pixel for pixel and is
scaled by a whole number, and Esc fades the show out and ends it; that a data
file dropped on the page is the one the program reads; that the program's
own lines (a refused DMA channel, a module cut short) are shown on the page;
that on a phone (its viewport, touch) the canvas fills the width at 4:3 with
the seek bar and the status line right under it, the chapter marks are
24-pixel targets and a tap between two goes to the nearer, the status line
names the touch gestures only, swipes move the bar, four taps answer the
questions and start the show and a long press ends it; and that the console
holds no deprecation message. Prints the figures (bytes sent up to the first
question, time to it, the headless page's time against native). Exits 77
(skipped) when Chromium, its driver or the page is missing.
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

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_skip  # noqa: E402

try:
    import browser as chromium  # noqa: E402
except ImportError:  # Debian's python3-selenium is missing; page_skip says so
    chromium = None

ANSWERS = '1,1,1,1'
# The title picture stands still from 2:0 to 2:63: the moment to compare.
PICTURE_MOMENT = '2:10'
# What the page may send up to the first question.
FIRST_QUESTION_BYTES = 1_600_000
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

# The canvas's size on the page in CSS pixels, and the viewport's width.
SHOWN_SIZE = '''const r = document.getElementById('canvas').getBoundingClientRect();
return [r.width, r.height, document.documentElement.clientWidth];'''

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


def headless_page_run(browser, url):
    """One headless show with its trace in the page: [done, seconds with loading, exit code, trace, run ms]."""
    started = time.time()
    browser.open(url + '?headless&trace&answers=' + ANSWERS)
    done = browser.wait_for('window.tarnvale.done', 300, poll=0.1)
    seconds = time.time() - started
    if not done:
        return [False, seconds, None, None, None]
    return [True, seconds] + browser.run('const t = window.tarnvale; return [t.exitCode, t.trace, t.runMs];')


# The page's first run compiles the program as it goes (the browser compiles
# each function when first called, and its faster code comes in the
# background); a second run in the same browser finds it compiled. Each side
# runs twice and the best of each is compared, since a single run of either
# moves by a third with the machine's load.
def headless_trace(browser, url, native_trace, native_seconds, program, data, scratch):
    done, seconds, exit_code, trace, run_ms = headless_page_run(browser, url)
    if not check(done, 'the headless page ends the show'):
        return
    check(exit_code == 0, f'the headless page exits with 0 (got {exit_code})')
    check(trace == native_trace, 'the headless page\'s trace equals the native --trace byte for byte '
          f'({len(native_trace.splitlines()) - 1} frames)')
    done, _, exit_code, again, again_ms = headless_page_run(browser, url)
    check(done and exit_code == 0 and again == native_trace, 'a second headless run in the same page writes the same trace')
    native_again = run_native(program, data, scratch)[2]
    page_best = min(run_ms, again_ms or run_ms) / 1000
    native_best = min(native_seconds, native_again)
    print(f'figure: the whole show headless: page {run_ms / 1000:.2f} s first ({seconds:.2f} s with loading), '
          f'{(again_ms or 0) / 1000:.2f} s second; native {native_seconds:.2f} s, {native_again:.2f} s: '
          f'the page takes {page_best / native_best:.2f} times as long, best against best '
          f'({run_ms / 1000 / native_seconds:.2f} first against first; goal: at most 1.4; '
          f'load {os.getloadavg()[0]:.1f})')


def text_pixel_is(browser, x, y, colour):
    width, height, *rgb = browser.run(PIXEL, x, y)
    return width == 720 and height == 400 and tuple(rgb) == colour


class ServedLog:
    """The server's log (web_serve.py --log): what it sent, request by request."""

    def __init__(self, path):
        self.path = path

    def rows(self):
        if not os.path.exists(self.path):
            return []
        return [line.rstrip('\n').split('\t') for line in open(self.path)]

    def bytes_since(self, start, asked_before=float('inf')):
        """The bytes sent from request `start` on, for requests asked for before `asked_before`."""
        return sum(int(row[3]) for row in self.rows()[start:] if float(row[4]) < asked_before)


# The bytes of the responses the page's own thread received, headers
# included (resource timing's transferSize; the workers' are not counted).
TRANSFERRED = '''return performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
  .reduce((sum, entry) => sum + entry.transferSize, 0);'''


def first_question_shown(browser, timeout=60):
    """Waits for the first question: its title bar cyan on row 8, the bar of item 1 on row 11 blue."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if (text_pixel_is(browser, 30 * 9, 7 * 16 + 1, (0, 170, 170)) and
                text_pixel_is(browser, 23 * 9 + 4, 10 * 16 + 8, (0, 0, 170))):
            return True
        time.sleep(0.05)
    return False


def window_form(browser, url, native_snapshot, served):
    started, requests_before = time.time(), len(served.rows())
    browser.open(url + '?hold=' + PICTURE_MOMENT)
    if not check(first_question_shown(browser), 'the first question is on the canvas'):
        return
    seconds = time.time() - started
    # The first frame on the canvas is the first question; the data files
    # are asked for after it.
    first_frame = browser.run('const t = window.tarnvale; return (performance.timeOrigin + t.started + '
                              't.firstFrameAt) / 1000;')
    sent = served.bytes_since(requests_before, first_frame)
    check(sent <= FIRST_QUESTION_BYTES, f'the server sent {sent} bytes up to the first question '
          f'(at most {FIRST_QUESTION_BYTES})')
    loaded = browser.wait_for('window.tarnvale.dataLoaded', 30)
    check(bool(loaded), 'the page loads the data files after the first question')
    print(f'figure: up to the first question, {seconds:.2f} s after the page was asked for: the server sent '
          f'{sent / 1e6:.3f} MB, {served.bytes_since(requests_before) / 1e6:.3f} MB with the data files '
          f'(resource timing: {browser.run(TRANSFERRED) / 1e6:.3f} MB)')

    for _ in range(4):
        browser.press('Enter', 0.1)
    check(browser.wait_for('window.tarnvale.audio.rate > 0', 10), 'four Enter presses answer the questions and '
          'the music starts')

    level, deadline = 0.0, time.time() + 10
    while time.time() < deadline and level <= 0.01:
        level = max(level, browser.run('return window.tarnvale.audioLevel();'))
        time.sleep(0.1)
    pulled, missed, rate = browser.run('const a = window.tarnvale.audio; return [a.pulled, a.missed, a.rate];')
    check(level > 0.01 and pulled > 0, f'the AudioWorklet plays the music (RMS {level:.3f}, {pulled} frames, '
          f'{missed} frames short at {rate} Hz)')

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
        shown_width, ratio = browser.run(SHOWN_SIZE)[0], browser.run('return window.devicePixelRatio;')
        scale = shown_width * ratio / width
        check(scale >= 1 and abs(scale - round(scale)) < 1e-6,
              f'the {width}-pixel frame is shown {shown_width:g} CSS pixels wide: a whole scale ({scale:g})')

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


def pause_across_a_seek(browser, url):
    """Pause is the session's, as in the window: Page Down from a pause goes on
    playing at the next chapter, the status line says so, and the next F9
    pauses again."""
    browser.open(url + '?answers=' + ANSWERS)
    if not check(browser.wait_for('window.tarnvale.chapter >= 1 && window.tarnvale.position', 60),
                 'the show is on for the pause and the seek'):
        return
    status = "document.getElementById('status').textContent"
    browser.press('F9', 0.1)
    paused = browser.wait_for(f"window.tarnvale.paused && {status}.startsWith('Paused')", 5)
    check(bool(paused), 'F9 pauses the show')
    browser.press('PageDown', 0.1)
    landed = browser.wait_for('window.tarnvale.goingTo === 0 && window.tarnvale.chapter >= 2 && '
                              '!window.tarnvale.paused', 60)
    text = browser.run(f'return {status};')
    check(bool(landed) and not text.startswith('Paused'),
          f'Page Down from a pause plays on at the next chapter, and the status line says so ("{text}")')
    browser.press('F9', 0.1)
    again = browser.wait_for(f"window.tarnvale.paused && {status}.startsWith('Paused')", 5)
    at = browser.run('return window.tarnvale.position;')
    time.sleep(1.0)
    still = browser.run('return window.tarnvale.position;')
    check(bool(again) and at == still, f'the first F9 after the seek pauses again (music at {at}, then {still})')


# A click on the seek bar at a moment (not on a mark): the bar's axis is the
# music's, order and row.
BAR_CLICK = '''const bar = document.getElementById('seekbar');
const box = bar.getBoundingClientRect();
const share = (arguments[0] * 64 + arguments[1]) / (63 * 64);
bar.dispatchEvent(new PointerEvent('pointerup', {clientX: box.left + box.width * share, clientY: box.top + 7,
                                                 bubbles: true}));
const moment = window.tarnvale.lastSeek;
window.tarnvale.module.ccall('tarnvale_web_hold_at', 'number', ['string'], [moment]);
return moment;'''
BAR_MOMENT = (44, 20)
LINKED_MOMENT = '35:0'


def native_snapshot_rgb(program, data, scratch, name, moment):
    snapshots = os.path.join(scratch, name)
    subprocess.run([program, '--headless', '--data', data, '--answers', ANSWERS, '--snapshot', moment,
                    '--snapshot-dir', snapshots], stdout=subprocess.DEVNULL, check=True, timeout=300)
    return read_indexed_png(os.path.join(snapshots, 'snap-1.png'))


def canvas_equals(browser, native, what):
    width, height, rgba = browser.run(CANVAS)
    rgba = base64.b64decode(rgba)
    canvas_rgb = b''.join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
    native_width, native_height, native_rgb = native
    differing = sum(1 for i in range(0, min(len(canvas_rgb), len(native_rgb)), 3)
                    if canvas_rgb[i:i + 3] != native_rgb[i:i + 3])
    check((width, height) == (native_width, native_height) and differing == 0,
          f'{what} equals the native snapshot pixel for pixel ({width}x{height}, {differing} pixels differ)')


def moment_seeks(browser, url, program, data, scratch):
    """A click on the bar at a moment lands there, as --snapshot has it; a
    link with at= starts the page at its moment."""
    browser.open(url + '?answers=' + ANSWERS)
    if not check(browser.wait_for('window.tarnvale.chapter >= 1 && '
                                  'document.getElementById("seekbar").classList.contains("shown")', 60),
                 'the seek bar is shown once the show is on'):
        return
    moment = browser.run(BAR_CLICK, *BAR_MOMENT)
    check(moment == f'{BAR_MOMENT[0]}:{BAR_MOMENT[1]}', f'the click on the bar goes to {moment}')
    if check(browser.wait_for('window.tarnvale.holding', 60), f'the click lands at {moment}'):
        canvas_equals(browser, native_snapshot_rgb(program, data, scratch, 'native-bar', moment),
                      f'after the click on the bar the canvas at {moment}')
    browser.run('window.tarnvale.releaseHold();')
    browser.press('Space', 0.1)
    paused = browser.wait_for('window.tarnvale.paused && document.getElementById("status").textContent'
                              '.startsWith("Paused at t=")', 5)
    check(bool(paused), 'Space pauses, and the status line gives the frame\'s time and music')
    browser.run('document.getElementById("momentlink").click();')
    link = browser.wait_for('window.tarnvale.momentLink', 5)
    check(bool(link) and '?answers=' + ANSWERS + '&at=' in str(link), f'the link to this moment is {link}')

    browser.open(url + '?answers=' + ANSWERS + '&at=' + LINKED_MOMENT + '&hold=' + LINKED_MOMENT)
    if check(browser.wait_for('window.tarnvale.holding', 60), f'at={LINKED_MOMENT} starts the page there'):
        frames = browser.run('return window.tarnvale.frames;')
        check(frames == 1, f'the first frame on the canvas is the one at {LINKED_MOMENT} ({frames} drawn)')
        canvas_equals(browser, native_snapshot_rgb(program, data, scratch, 'native-link', LINKED_MOMENT),
                      f'with at={LINKED_MOMENT} the canvas')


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
        browser.press('Enter', 0.1)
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


# The text row (0 to 24) that the question's bar is on: the middle column's
# cell painted in the bar's blue, or None.
BAR_ROW = '''const c = document.getElementById('canvas');
if (c.width !== 720) return null;
const g = c.getContext('2d');
for (let row = 0; row < 25; ++row) {
  const p = g.getImageData(40 * 9 + 4, row * 16 + 8, 1, 1).data;
  if (p[0] === 0 && p[1] === 0 && p[2] === 170) return row;
}
return null;'''


# MUSIC.DAT cut short inside its module (the driver images take its first
# 67274 bytes): the module's loader meets the end of the file.
CUT_MUSIC_BYTES = 67274 + 400

# Drops the bytes given (base64) on the page as MUSIC.DAT.
DROP_MUSIC = '''const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
const files = new DataTransfer();
files.items.add(new File([bytes], 'MUSIC.DAT'));
window.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));'''


def cut_module(browser, url, program, data, scratch):
    """A corrupt module: the page stops with the native program's line and exit code."""
    folder = tempfile.mkdtemp(prefix='cut-music-', dir=scratch)
    cut = open(os.path.join(data, 'MUSIC.DAT'), 'rb').read()[:CUT_MUSIC_BYTES]
    open(os.path.join(folder, 'MUSIC.DAT'), 'wb').write(cut)
    for name in ('tarnvale.dat', 'sphere.pal'):
        shutil.copy(os.path.join(data, name), folder)
    native = subprocess.run([program, '--headless', '--data', folder, '--answers', ANSWERS],
                            capture_output=True, text=True, timeout=60)
    native_line = (native.stdout + native.stderr).strip().splitlines()[-1]
    browser.open(url)
    if not browser.wait_for('window.tarnvale.frames > 0', 60):
        return
    browser.run(DROP_MUSIC, base64.b64encode(cut).decode())
    browser.wait_for("document.getElementById('status').textContent.includes('Using your MUSIC.DAT')", 10)
    for _ in range(4):
        browser.press('Enter', 0.1)
    ended = browser.wait_for('window.tarnvale.done', 30)
    exit_code, output = browser.run('return [window.tarnvale.exitCode, window.tarnvale.output.join("\\n")];')
    check(ended and exit_code == native.returncode and output.strip().endswith(native_line),
          f'a MUSIC.DAT cut inside its module stops the page as it stops the native program '
          f'("{native_line}", exit code {exit_code}, native {native.returncode})')


def dropped_files_and_refusal(browser, url, program, data, scratch):
    dropped_files(browser, url)
    refused_dma_channel(browser, url)
    cut_module(browser, url, program, data, scratch)


# The boxes (top, bottom, left, right in CSS pixels) of the picture, the
# seek bar and the status line, and of each chapter's mark.
PHONE_BOXES = '''const box = (e) => { const r = e.getBoundingClientRect(); return [r.top, r.bottom, r.left, r.right]; };
return [['canvas', 'seekbar', 'status'].map((id) => box(document.getElementById(id))),
        [...document.querySelectorAll('#seekbar .mark')].map(box)];'''
KEY_NAMES = ('Enter', 'Esc', 'F9', 'F11', 'F12', 'Page', 'Home', 'Arrow', 'key')


def touch_status(text):
    """The status line's controls on a touch screen: one sentence naming gestures, no key."""
    return text.count('.') == 1 and text.endswith('.') and not any(name in text for name in KEY_NAMES)


def phone_layout(browser):
    """The picture, the seek bar and the status line together at the top; marks a finger hits."""
    (canvas, bar, status), marks = browser.run(PHONE_BOXES)
    check(canvas[0] < 1 and 0 <= bar[0] - canvas[1] <= 12 and 0 <= status[0] - bar[1] <= 12,
          f'on a phone the picture, the seek bar and the status line lie together at the top (picture '
          f'{canvas[0]:g} to {canvas[1]:g}, bar {bar[0]:g} to {bar[1]:g}, status from {status[0]:g})')
    smallest = min((min(m[1] - m[0], m[3] - m[2]) for m in marks), default=0)
    check(len(marks) == 14 and smallest >= 24, f'on a phone each of the {len(marks)} chapter marks is a target '
          f'of at least 24x24 CSS pixels (the smallest side {smallest:g})')


def tap_between_marks(browser):
    """A tap where two marks' targets overlap goes to the nearer one, not to the mark drawn on top."""
    bar_element = browser.driver.find_element('id', 'seekbar')
    (_, bar, _), marks = browser.run(PHONE_BOXES)
    middles = [(m[2] + m[3]) / 2 for m in marks]
    # The closest two marks after the first chapter (the one on show).
    gap, first = min((middles[i + 1] - middles[i], i) for i in range(1, len(middles) - 1))
    x = middles[first] + 0.4 * gap  # inside both targets, nearer the first
    nearer = first + 1
    browser.tap(bar_element, x=round(x - (bar[2] + bar[3]) / 2), y=0)
    # Where the seek lands: the run on the way passes the chapters before it.
    landed = browser.wait_for('window.tarnvale.goingTo === 0 && window.tarnvale.chapter > 1 && '
                              'window.tarnvale.chapter', 30)
    check(gap < 20 and landed == nearer, f'a tap between the marks of chapters {nearer} and {nearer + 1} '
          f'({gap:.1f} CSS pixels apart) goes to the nearer, {nearer} (landed at chapter {landed})')


def phone(browser, url):
    """A phone held upright: touch only."""
    browser.open(url)
    if not check(first_question_shown(browser), 'on a phone the first question is on the canvas'):
        return
    width, height, viewport = browser.run(SHOWN_SIZE)
    check(abs(width - viewport) < 1 and abs(height - width * 3 / 4) < 1,
          f'on a phone the canvas fills the width at 4:3 ({width:g}x{height:g} CSS pixels, viewport {viewport})')
    text = browser.run("return document.getElementById('status').textContent;")
    check('Tap' in text and 'swipe' in text, f'on a phone the status line names the touch controls ("{text}")')
    check(touch_status(text), f'on a phone the status line names gestures only, in one sentence ("{text}")')
    browser.wait_for('window.tarnvale.chapterNames', 10)
    canvas = browser.driver.find_element('id', 'canvas')
    first = browser.run(BAR_ROW)
    browser.swipe(canvas, 80)
    down = browser.wait_for(f'(() => {{ {BAR_ROW} }})() === {first} + 1', 5)
    browser.swipe(canvas, -80)
    up = browser.wait_for(f'(() => {{ {BAR_ROW} }})() === {first}', 5)
    check(first is not None and down and up, f'a swipe down moves the bar down, a swipe up moves it back '
          f'(row {first}, then {first + 1 if down else "?"}, then {first if up else "?"})')
    for _ in range(4):
        browser.tap(canvas)
    started = browser.wait_for('window.tarnvale.audio.rate > 0 && window.tarnvale.position !== null', 15)
    check(bool(started), 'four taps answer the questions and the show starts')
    if not started:
        return
    # The seek bar is shown once the show is on.
    browser.wait_for('document.getElementById("seekbar").classList.contains("shown")', 10)
    phone_layout(browser)
    browser.wait_for("document.getElementById('status').textContent.includes('Music at')", 10)
    text = browser.run("return document.getElementById('status').textContent;")
    check(';' in text and touch_status(text.split(';', 1)[1]),
          f'during the show the touch status names gestures only ("{text}")')
    tap_between_marks(browser)
    browser.tap(canvas, 1.0)
    ended = browser.wait_for('window.tarnvale.done', 20)
    exit_code = browser.run('return window.tarnvale.exitCode;')
    check(ended and exit_code == 0, f'a long press ends the show as Esc does (exit code {exit_code})')


def no_deprecations(browsers):
    """The console of every page run: no message of a deprecated feature."""
    lines = [line for b in browsers for line in b.console_lines]
    deprecated = [line for line in lines if 'deprecat' in line.lower()]
    for line in deprecated:
        print('      ' + line[:300])
    check(not deprecated, f'the console holds no deprecation message ({len(lines)} messages in all)')


def run_in_browser(scratch, browsers, step, *args, **options):
    """Runs `step` in a new Chromium; its console is kept for no_deprecations."""
    page = chromium.Browser(scratch, **options)
    try:
        step(page, *args)
        page.console()
    finally:
        page.close()
        browsers.append(page)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--page', required=True)
    parser.add_argument('--program', required=True)
    parser.add_argument('--data', required=True)
    options = parser.parse_args()
    why = page_skip.reason(options.page)
    if why:
        print(f'skipped: {why}')
        return page_skip.SKIPPED

    scratch = tempfile.mkdtemp(prefix='tarnvale-web-')
    served = ServedLog(os.path.join(scratch, 'served.tsv'))
    server, browsers = None, []
    try:
        native_trace, native_snapshot, native_seconds = run_native(options.program, options.data, scratch)
        server = subprocess.Popen([sys.executable, SERVER, '--log', served.path, options.page],
                                  stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip()
        if not check(url.startswith('http://127.0.0.1:'), f'the page is served on 127.0.0.1 ({url})'):
            return 1
        run_in_browser(scratch, browsers, headless_trace, url, native_trace, native_seconds, options.program,
                       options.data, scratch)
        run_in_browser(scratch, browsers, window_form, url, native_snapshot, served)
        run_in_browser(scratch, browsers, chapter_mark, url, options.program, options.data, scratch)
        run_in_browser(scratch, browsers, pause_across_a_seek, url)
        run_in_browser(scratch, browsers, moment_seeks, url, options.program, options.data, scratch)
        run_in_browser(scratch, browsers, dropped_files_and_refusal, url, options.program, options.data, scratch)
        run_in_browser(scratch, browsers, phone, url, phone=True)
        no_deprecations(browsers)
    finally:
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
