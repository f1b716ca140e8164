#!/usr/bin/python3
"""scripts/web_serve.py on a small folder of its own: the compressed copy the
browser accepts, with the type of the file itself; the file itself when no
copy is accepted or the copy is stale; 304 for a copy the browser has; the
isolation headers; nothing outside the folder; the log of what was sent."""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'web_serve.py')
failures = []


def check(condition, message):
    print(('ok    ' if condition else 'FAIL  ') + message, flush=True)
    if not condition:
        failures.append(message)


def fetch(url, headers):
    request = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, b''


def make_folder(root):
    page = os.path.join(root, 'page')
    os.makedirs(os.path.join(page, 'data'))
    files = {'app.js': b'console.log(1);\n' * 50, 'data/MUSIC.DAT': bytes(range(256)) * 40,
             'stale.wasm': b'\0asm new', 'plain.txt': b'no copies'}
    for name, body in files.items():
        with open(os.path.join(page, name), 'wb') as f:
            f.write(body)
    for name in ('app.js', 'data/MUSIC.DAT'):
        with open(os.path.join(page, name + '.br'), 'wb') as f:
            f.write(b'brotli of ' + name.encode())
        with open(os.path.join(page, name + '.gz'), 'wb') as f:
            f.write(gzip.compress(files[name]))
    with open(os.path.join(page, 'stale.wasm.br'), 'wb') as f:
        f.write(b'old brotli')
    old = time.time() - 100
    os.utime(os.path.join(page, 'stale.wasm.br'), (old, old))
    with open(os.path.join(root, 'secret.txt'), 'wb') as f:
        f.write(b'outside')
    return page, files


def main():
    scratch = tempfile.mkdtemp(prefix='tarnvale-serve-')
    log = os.path.join(scratch, 'served.tsv')
    server = None
    try:
        page, files = make_folder(scratch)
        server = subprocess.Popen([sys.executable, SERVER, '--log', log, page], stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip()
        # path, Accept-Encoding, the encoding expected (None: the file itself), its type
        cases = [
            ('app.js', 'gzip, deflate, br', 'br', 'text/javascript'),
            ('app.js', 'gzip', 'gzip', 'text/javascript'),
            ('app.js', 'br;q=0, gzip;q=0.5', 'gzip', 'text/javascript'),
            ('app.js', 'identity', None, 'text/javascript'),
            ('app.js', '', None, 'text/javascript'),
            ('data/MUSIC.DAT', 'BR', 'br', 'application/octet-stream'),
            ('stale.wasm', 'br', None, 'application/wasm'),
            ('plain.txt', 'br, gzip', None, 'text/plain'),
        ]
        for path, accepted, encoding, kind in cases:
            status, headers, body = fetch(url + path, {'Accept-Encoding': accepted} if accepted else {})
            if encoding == 'br':
                expected = open(os.path.join(page, path + '.br'), 'rb').read()
            elif encoding == 'gzip':
                expected = open(os.path.join(page, path + '.gz'), 'rb').read()
            else:
                expected = files[path]
            check(status == 200 and headers.get('Content-Encoding') == encoding and body == expected and
                  headers.get('Content-Type', '').startswith(kind) and
                  headers.get('Cross-Origin-Embedder-Policy') == 'require-corp' and
                  headers.get('Cross-Origin-Opener-Policy') == 'same-origin' and
                  headers.get('Vary') == 'Accept-Encoding',
                  f'{path} with Accept-Encoding "{accepted}": {encoding or "the file itself"} as {kind} '
                  f'(got {status}, {headers.get("Content-Encoding")}, {headers.get("Content-Type")})')

        _, headers, _ = fetch(url + 'app.js', {'Accept-Encoding': 'br'})
        status, _, body = fetch(url + 'app.js', {'Accept-Encoding': 'br',
                                                 'If-Modified-Since': headers['Last-Modified']})
        check(status == 304 and body == b'', f'a compressed copy the browser has is answered 304 (got {status})')
        for path in ('../secret.txt', '%2e%2e/secret.txt', 'data/../../secret.txt'):
            status, _, body = fetch(url + path, {'Accept-Encoding': 'br'})
            check(body != b'outside', f'{path} does not leave the folder (got {status})')

        rows = [line.rstrip('\n').split('\t') for line in open(log)]
        first = rows[0]
        check(first[:4] == ['/app.js', '200', 'br', str(os.path.getsize(os.path.join(page, 'app.js.br')))] and
              abs(float(first[4]) - time.time()) < 60,
              f'the log names path, status, encoding, bytes sent and when ({first})')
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
