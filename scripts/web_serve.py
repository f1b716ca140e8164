#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1 with the headers its threads need
(a cross-origin isolated page may share memory between workers).

web_serve.py FOLDER [PORT]: PORT 0 (the default) takes a free port. Prints
the page's address on the first line of standard output.

A file with a compressed copy beside it (NAME.br, NAME.gz, made by
scripts/web_build.sh) is sent compressed when the browser accepts that
encoding, with the Content-Type of NAME. With --log FILE, every answered
request is appended to FILE as a line "PATH<TAB>STATUS<TAB>ENCODING<TAB>BODY
BYTES SENT<TAB>WHEN ASKED (seconds since 1970)"."""
import email.utils
import functools
import http.server
import os
import sys
import time

# In the order of preference.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted_encodings(header):
    """The codings an Accept-Encoding header allows (q above 0)."""
    accepted = set()
    for item in header.split(','):
        name, *parameters = [part.strip() for part in item.split(';')]
        quality = 1.0
        for parameter in parameters:
            key, _, value = parameter.partition('=')
            if key.strip() == 'q':
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        if name and quality > 0:
            accepted.add(name.lower())
    return accepted


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}
    log_path = None

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Vary', 'Accept-Encoding')
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split('?')[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        if os.path.isfile(path):
            accepted = accepted_encodings(self.headers.get('Accept-Encoding', ''))
            for encoding, suffix in ENCODINGS:
                # A copy older than its file is stale: the file itself is sent.
                if (encoding in accepted and os.path.isfile(path + suffix)
                        and os.path.getmtime(path + suffix) >= os.path.getmtime(path)):
                    return self.send_compressed(path, path + suffix, encoding)
        source = super().send_head()
        if source and self.sent_status == 200 and hasattr(source, 'fileno'):
            self.body_bytes = os.fstat(source.fileno()).st_size
        return source

    def send_compressed(self, path, compressed, encoding):
        try:
            source = open(compressed, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        size = os.fstat(source.fileno()).st_size
        if self.not_modified_since(os.path.getmtime(path)):
            source.close()
            self.send_response(304)
            self.end_headers()
            return None
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', encoding)
        self.send_header('Content-Length', str(size))
        self.send_header('Last-Modified', email.utils.formatdate(os.path.getmtime(path), usegmt=True))
        self.end_headers()
        self.sent_encoding, self.body_bytes = encoding, size
        return source

    def not_modified_since(self, modified):
        """The browser's copy (If-Modified-Since) is as new as the file."""
        header = self.headers.get('If-Modified-Since')
        if not header or self.headers.get('If-None-Match'):
            return False
        try:
            since = email.utils.parsedate_to_datetime(header).timestamp()
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        return int(modified) <= since

    def do_GET(self):
        self.sent_encoding, self.body_bytes, started = 'identity', 0, time.time()
        super().do_GET()
        if self.log_path:
            with open(self.log_path, 'a') as log:
                log.write(f'{self.path}\t{self.sent_status}\t{self.sent_encoding}\t{self.body_bytes}\t'
                          f'{started:.3f}\n')

    def send_response(self, code, message=None):
        self.sent_status = code
        super().send_response(code, message)

    def log_message(self, format, *args):
        pass


def main():
    args = sys.argv[1:]
    log_path = None
    if len(args) >= 2 and args[0] == '--log':
        log_path, args = args[1], args[2:]
    if len(args) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    folder = args[0]
    try:
        port = int(args[1]) if len(args) == 2 else 0
    except ValueError:
        print('web_serve.py: the port must be a number', file=sys.stderr)
        return 2
    if not os.path.isdir(folder):
        print(f'web_serve.py: no folder {folder}', file=sys.stderr)
        return 2
    handler = functools.partial(type('Handler', (PageHandler,), {'log_path': log_path}), directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    except OSError as error:
        print(f'web_serve.py: cannot serve on port {port}: {error}', file=sys.stderr)
        return 1
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
