"""Why a test of the page cannot run here, or None: Debian's python3-selenium,
Chromium or its driver missing, or the page not built."""
import os

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for the page's tests


def reason(page):
    try:
        import browser
    except ImportError as error:  # Debian's python3-selenium is missing
        return f'python3-selenium is not installed ({error})'
    missing = browser.available()
    if missing:
        return missing
    if not os.path.isfile(os.path.join(page, 'tarnvale.wasm')):
        return f'the page is not built in {page} (scripts/web_build.sh builds it)'
    return None
