"""Debian's headless Chromium driven through python3-selenium, in a profile
folder of its own: the page's tests and scripts/web_measure.py use it."""
import os
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.keys import Keys

CHROMIUM, DRIVER = '/usr/bin/chromium', '/usr/bin/chromedriver'
FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync']
# The page's sound starts without a click of its own (unless the browser is
# asked to hold it back, as browsers do by default).
AUTOPLAY = '--autoplay-policy=no-user-gesture-required'

# A phone held upright: its screen in CSS pixels, three device pixels to one.
PHONE = {'deviceMetrics': {'width': 390, 'height': 844, 'pixelRatio': 3.0, 'touch': True},
         'userAgent': 'Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 '
                      '(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36'}
KEYS = {'Enter': Keys.ENTER, 'Escape': Keys.ESCAPE, 'ArrowDown': Keys.ARROW_DOWN,
        'ArrowUp': Keys.ARROW_UP, 'F9': Keys.F9, 'PageDown': Keys.PAGE_DOWN, 'Space': Keys.SPACE}


def available():
    """Why the browser cannot run here, or None."""
    for path, package in ((CHROMIUM, 'chromium'), (DRIVER, 'chromium-driver')):
        if not os.access(path, os.X_OK):
            return f'{package} is not installed ({path})'
    return None


class Browser:
    """One Chromium. `phone`: a phone's viewport with touch instead of a
    desktop window; `autoplay`: sound may start without a click."""

    def __init__(self, scratch, phone=False, size=(1000, 800), autoplay=True):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        profile = tempfile.mkdtemp(prefix='profile-', dir=scratch)
        for flag in FLAGS + [AUTOPLAY] * autoplay + [f'--user-data-dir={profile}']:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium's sandbox does not run as root
        if phone:
            options.add_experimental_option('mobileEmulation', PHONE)
        else:
            options.add_argument(f'--window-size={size[0]},{size[1]}')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.console_lines = []

    def open(self, url):
        self.driver.get(url)

    def run(self, script, *args):
        """Runs `script` (a function body) in the page and returns its value."""
        return self.driver.execute_script(script, *args)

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
        actions = ActionBuilder(self.driver)
        actions.key_action.key_down(KEYS[key]).pause(hold_seconds).key_up(KEYS[key])
        actions.perform()

    def _finger(self, duration_ms=250):
        finger = PointerInput(interaction.POINTER_TOUCH, 'finger')
        return ActionBuilder(self.driver, mouse=finger, duration=duration_ms)

    def tap(self, element, hold_seconds=0.05, x=0, y=0):
        """A finger on `element`: on its middle, or `x`, `y` CSS pixels from it."""
        actions = self._finger()
        actions.pointer_action.move_to(element, x, y).pointer_down().pause(hold_seconds).pointer_up()
        actions.perform()

    def click(self, element):
        """A mouse click on the middle of `element`."""
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to(element).click()
        actions.perform()

    def swipe(self, element, dy, duration_ms=200):
        """A finger put on the middle of `element` and moved `dy` CSS pixels down
        (up when negative) before it is lifted."""
        actions = self._finger(duration_ms)
        actions.pointer_action.move_to(element).pointer_down().move_by(0, dy).pointer_up()
        actions.perform()

    def console(self):
        """The console's messages since the last call, kept in console_lines."""
        try:
            entries = self.driver.get_log('browser')
        except WebDriverException:
            entries = []
        self.console_lines += [f"{entry.get('level')} {entry.get('source', '')}: {entry.get('message')}"
                               for entry in entries]
        return entries

    def close(self):
        try:
            self.driver.quit()
        except WebDriverException:
            pass
