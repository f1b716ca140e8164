"""A small client of chromium-driver's WebDriver protocol, on the standard
library only: a headless Debian Chromium in a profile folder of its own."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

CHROMIUM_FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  # The page's sound starts without a click of its own.
                  '--autoplay-policy=no-user-gesture-required']

# WebDriver's codes of the keys the tests press.
KEYS = {'Enter': '\ue007', 'Escape': '\ue00c', 'ArrowDown': '\ue015', 'ArrowUp': '\ue013', 'F9': '\ue039'}


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Browser:
    def __init__(self, profile_dir, chromium='/usr/bin/chromium', driver='/usr/bin/chromedriver'):
        self.port = free_port()
        self.driver = subprocess.Popen([driver, f'--port={self.port}'], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.base = f'http://127.0.0.1:{self.port}'
        self._wait_for_driver()
        flags = CHROMIUM_FLAGS + [f'--user-data-dir={profile_dir}', '--window-size=1000,800']
        if os.geteuid() == 0:
            flags.append('--no-sandbox')  # Chromium's sandbox does not run as root
        capabilities = {'capabilities': {'alwaysMatch': {
            'browserName': 'chrome',
            'goog:chromeOptions': {'binary': chromium, 'args': flags},
            'goog:loggingPrefs': {'browser': 'ALL'}}}}
        self.session = self._call('POST', '/session', capabilities)['sessionId']

    def _wait_for_driver(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                urllib.request.urlopen(self.base + '/status', timeout=2).read()
                return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        raise WebDriverError('chromium-driver did not start')

    def _call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                answer = json.loads(response.read())
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors='replace')) from None
        return answer.get('value', answer)

    def _session(self, method, path, body=None, timeout=120):
        return self._call(method, f'/session/{self.session}{path}', body, timeout)

    def open(self, url):
        self._session('POST', '/url', {'url': url})

    def run(self, script, *args):
        """Runs `script` (a function body) in the page and returns its value."""
        return self._session('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def wait_for(self, expression, timeout, poll=0.2):
        """Waits until the page's `expression` is true; its value, or None."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.run(f'return {expression};')
            if value:
                return value
            time.sleep(poll)
        return None

    def press(self, key, hold_seconds=0.05):
        """A real key press in the page: down, a short hold, up."""
        code = KEYS[key]
        actions = [{'type': 'keyDown', 'value': code}, {'type': 'pause', 'duration': int(hold_seconds * 1000)},
                   {'type': 'keyUp', 'value': code}]
        self._session('POST', '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': actions}]})

    def console(self):
        try:
            return self._session('POST', '/se/log', {'type': 'browser'})
        except WebDriverError:
            return []

    def close(self):
        try:
            self._session('DELETE', '')
        except (WebDriverError, urllib.error.URLError, OSError):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
