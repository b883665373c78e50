#!/usr/bin/python3
"""The browser page in headless Chromium, served from a local static server, against the native command line.

Usage: test_page.py WEB_DIR RINGTIDE [unittest options]
WEB_DIR is the built page (build/web); RINGTIDE the native executable, whose
files are the pixels the page must show.
"""
import functools
import http.server
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from PIL import Image, ImageChops
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WEB_DIR = None
RINGTIDE = None
# CSS pixels of the browser's window: room for the largest pattern below at ratio 1.
WINDOW = (1000, 900)


# --- The native program's pixels ---------------------------------------------

@functools.lru_cache(maxsize=None)
def native_pattern(width, height, gamma):
    """The pattern's grey bytes as `Ringtide --format pgm` writes them, top row first."""
    pgm = subprocess.run([RINGTIDE, '--size', f'{width}x{height}', '--gamma', gamma, '--format', 'pgm', '--output', '-'],
                         check=True, capture_output=True).stdout
    image = Image.open(io.BytesIO(pgm))
    assert image.mode == 'L' and image.size == (width, height)
    return image.tobytes()


def grey_of(image):
    """The image as one grey plane; None where red, green and blue differ anywhere."""
    r, g, b = image.convert('RGB').split()
    if ImageChops.difference(r, g).getbbox() or ImageChops.difference(r, b).getbbox():
        return None
    return r


# --- The static server and the browser -----------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def log_message(self, *args):
        pass


class Server:
    """The static server of the built page, one for all the tests, started when first used."""
    httpd = None

    def __enter__(self):
        if Server.httpd is None:
            handler = functools.partial(QuietHandler, directory=WEB_DIR)
            Server.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
            threading.Thread(target=Server.httpd.serve_forever, daemon=True).start()
        self.url = f'http://127.0.0.1:{Server.httpd.server_address[1]}/'
        return self

    def __exit__(self, *exc):
        pass


# One browser per device pixel ratio, shared by the tests: starting Chromium
# costs seconds on a busy machine. Each test opens its own page and leaves it
# for a blank one at its end.
browsers = {}


def tearDownModule():
    for driver in browsers.values():
        driver.quit()
    if Server.httpd is not None:
        Server.httpd.shutdown()
        Server.httpd.server_close()


def chromium(scale, downloads=None):
    if scale not in browsers:
        browsers[scale] = launch(scale)
    driver = browsers[scale]
    if downloads:
        driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    return driver


def launch(scale):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ['--headless=new', f'--force-device-scale-factor={scale}', f'--window-size={WINDOW[0]},{WINDOW[1]}',
                     '--force-color-profile=srgb', '--hide-scrollbars', '--no-sandbox', '--disable-dev-shm-usage',
                     '--no-first-run', '--disable-extensions']:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_script_timeout(60)
    return driver


def wait_for(driver, script, timeout=30, message=''):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: d.execute_script(script))
    except TimeoutException:
        raise AssertionError(f'timed out waiting for {script!r} {message}') from None


def open_page(driver, url, size, gamma):
    driver.get(f'{url}?size={size}&gamma={gamma}')
    wait_for(driver, f"return document.getElementById('pattern').dataset.pattern === '{size}x{size}'")


def screenshot(driver):
    return Image.open(io.BytesIO(driver.get_screenshot_as_png()))


class PageTest(unittest.TestCase):
    def assert_pattern_at(self, driver, width, height, gamma, near=None, whole=False):
        """The screenshot holds the exact width x height pattern in device pixels: the whole
        screenshot when whole, else within two device pixels of near (x, y)."""
        shot = screenshot(driver)
        expected = native_pattern(width, height, gamma)
        if whole:
            self.assertEqual(shot.size, (width, height))
            grey = grey_of(shot)
            self.assertIsNotNone(grey, 'the full-screen pattern has colours where it is grey')
            self.assertTrue(grey.tobytes() == expected, f'the {width} x {height} gamma {gamma} full-screen pattern differs')
            return
        x0, y0 = near
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                x, y = x0 + dx, y0 + dy
                if x < 0 or y < 0 or x + width > shot.width or y + height > shot.height:
                    continue
                grey = grey_of(shot.crop((x, y, x + width, y + height)))
                if grey is not None and grey.tobytes() == expected:
                    return (x, y)
        # The first differing pixel where the pattern should start, to say what went wrong.
        found = shot.convert('RGB').crop((x0, y0, x0 + width, y0 + height)).getchannel('R').tobytes()
        first = next((i for i in range(min(len(found), len(expected))) if found[i] != expected[i]), None)
        saved = Path(tempfile.gettempdir(), f'ringtide-web-failure-{width}x{height}-{gamma}.png')
        shot.save(saved)
        self.fail(f'no exact {width} x {height} gamma {gamma} pattern near {near} in the {shot.size} screenshot; '
                  f'at {near} the first difference is at byte {first}; the screenshot is {saved}')

    def canvas_origin(self, driver):
        """The canvas's top-left corner in device pixels, as layout places it before snapping."""
        left, top, ratio = driver.execute_script(
            "const r = document.getElementById('pattern').getBoundingClientRect();"
            "return [r.left, r.top, window.devicePixelRatio];")
        return round(left * ratio), round(top * ratio)


class DevicePixelsTest(PageTest):
    """At each device pixel ratio the canvas's device pixels hold the exact pattern."""

    CASES = {
        1: [(5, '1.0'), (256, '1.5'), (301, '2.2'), (300, 'none')],
        1.25: [(257, '0.67'), (300, '2.2')],
        1.5: [(7, '1.5'), (256, '2.2'), (333, '1.0')],
        2: [(6, '1.0'), (255, '0.67'), (400, '2.2')],
        3: [(101, '1.5'), (256, 'none')],
    }

    def test_exact_pattern_at_every_ratio(self):
        with Server() as server:
            for scale, cases in self.CASES.items():
                driver = chromium(scale)
                try:
                    self.assertEqual(driver.execute_script('return window.devicePixelRatio'), scale)
                    for size, gamma in cases:
                        with self.subTest(scale=scale, size=size, gamma=gamma):
                            open_page(driver, server.url, size, gamma)
                            ratio_text = driver.find_element(By.ID, 'status').text
                            self.assertIn('one pattern pixel per device pixel', ratio_text)
                            rendering = driver.execute_script(
                                "return getComputedStyle(document.getElementById('pattern')).imageRendering")
                            self.assertEqual(rendering, 'pixelated')
                            self.assert_pattern_at(driver, size, size, gamma, self.canvas_origin(driver))
                finally:
                    driver.get('about:blank')


    def test_exact_where_layout_puts_it_between_device_pixels(self):
        # Windows wider than the page's column centre it: its left edge, and the
        # canvas's, fall between device pixels for some widths, and the pattern
        # must still land on whole device pixels, one to one.
        with Server() as server:
            for scale in (1.25,):
                driver = chromium(scale)
                try:
                    open_page(driver, server.url, 211, '2.2')
                    fractions = set()
                    for width in (1253, 1254, 1255, 1301):
                        with self.subTest(scale=scale, width=width):
                            driver.set_window_size(width, WINDOW[1])
                            # The window's size is rounded to whole device pixels.
                            wait_for(driver, f'return Math.abs(innerWidth - {width}) <= 2')
                            left = driver.execute_script(
                                "return document.getElementById('pattern').getBoundingClientRect().left * devicePixelRatio")
                            fractions.add(round(left % 1, 3))
                            self.assert_pattern_at(driver, 211, 211, '2.2', self.canvas_origin(driver))
                    self.assertTrue(fractions - {0.0}, 'no width put the canvas between device pixels')
                finally:
                    driver.set_window_size(*WINDOW)
                    driver.get('about:blank')


class KeysAndFullScreenTest(PageTest):
    """Full screen covers the viewport's device pixels; F, 1 to 4 and Esc; the size box; the address."""

    def test_full_screen_keys_and_back(self):
        with Server() as server:
            for scale in (1.25,):
                driver = chromium(scale)
                try:
                    with self.subTest(scale=scale):
                        self.check_keys(driver, server.url)
                finally:
                    driver.get('about:blank')

    def check_keys(self, driver, url):
        open_page(driver, url, 64, '1.5')
        # Gamma keys on the page itself.
        ActionChains(driver).send_keys('1').perform()
        wait_for(driver, "return document.querySelector('input[value=\"0.67\"]').checked")
        self.assertIn('gamma=0.67', driver.current_url)
        self.assert_pattern_at(driver, 64, 64, '0.67', self.canvas_origin(driver))

        # F: the pattern covers the viewport, at its own device-pixel size.
        ActionChains(driver).send_keys('f').perform()
        # Settled once the hint has gone and the pattern has the viewport's size, which
        # the browser's own full screen may change after the page's class is set.
        wait_for(driver, "return document.body.classList.contains('full-screen') &&"
                         " document.getElementById('full-screen-hint').hidden &&"
                         " document.getElementById('pattern').dataset.pattern ==="
                         " `${Math.round(innerWidth * devicePixelRatio)}x${Math.round(innerHeight * devicePixelRatio)}`",
                 timeout=10)
        width, height = map(int, driver.execute_script(
            "return document.getElementById('pattern').dataset.pattern").split('x'))
        self.assert_pattern_at(driver, width, height, '0.67', whole=True)
        for key, gamma in (('4', '2.2'), ('2', '1.0'), ('3', '1.5')):
            ActionChains(driver).send_keys(key).perform()
            wait_for(driver, f"return document.querySelector('input[value=\"{gamma}\"]').checked")
            self.assert_pattern_at(driver, width, height, gamma, whole=True)
        self.assertIn('gamma=1.5', driver.current_url)

        # Esc: back to the page and its 64 x 64 pattern, the button focused.
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for(driver, "return !document.body.classList.contains('full-screen')")
        wait_for(driver, "return document.getElementById('pattern').dataset.pattern === '64x64'")
        self.assertEqual(driver.switch_to.active_element.get_attribute('id'), 'full-screen')
        self.assert_pattern_at(driver, 64, 64, '1.5', self.canvas_origin(driver))

        # The button does what F does.
        driver.find_element(By.ID, 'full-screen').click()
        wait_for(driver, "return document.body.classList.contains('full-screen')")
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for(driver, "return !document.body.classList.contains('full-screen')")

        # Digits typed into the size box are the size's, not the gamma's; Enter applies it.
        size = driver.find_element(By.ID, 'size')
        size.click()
        size.send_keys(Keys.CONTROL, 'a')
        size.send_keys('123', Keys.ENTER)
        wait_for(driver, "return document.getElementById('pattern').dataset.pattern === '123x123'")
        self.assertTrue(driver.execute_script("return document.querySelector('input[value=\"1.5\"]').checked"))
        query = urllib.parse.parse_qs(urllib.parse.urlparse(driver.current_url).query)
        self.assertEqual(query, {'size': ['123'], 'gamma': ['1.5']})
        self.assert_pattern_at(driver, 123, 123, '1.5', self.canvas_origin(driver))
        # A size out of range is refused and said so; the pattern stays.
        size.send_keys(Keys.CONTROL, 'a')
        size.send_keys('9000', Keys.ENTER)
        wait_for(driver, "return document.getElementById('size').getAttribute('aria-invalid') === 'true'")
        self.assertIn('5 to 8192', driver.find_element(By.ID, 'status').text)
        self.assertEqual(driver.execute_script("return document.getElementById('pattern').dataset.pattern"), '123x123')


class AddressTest(PageTest):
    """An address the page cannot show is said so, and mended to what it shows."""

    def test_wrong_values_are_said_and_mended(self):
        with Server() as server:
            driver = chromium(1)
            try:
                for query, says in (('size=0&gamma=2.4', ['size 0', 'gamma 2.4']), ('size=300&gamma=2.4', ['gamma 2.4']),
                                    ('size=9000', ['size 9000'])):
                    with self.subTest(query=query):
                        driver.get(f'{server.url}?{query}')
                        wait_for(driver, "return document.getElementById('pattern').dataset.pattern !== undefined")
                        text = driver.find_element(By.ID, 'status').text
                        for part in says:
                            self.assertIn(f'The address asked for', text)
                            self.assertIn(part, text)
                        shown = driver.execute_script("return document.getElementById('pattern').dataset.pattern")
                        gamma = driver.execute_script("return document.querySelector('input[name=gamma]:checked').value")
                        mended = urllib.parse.parse_qs(urllib.parse.urlparse(driver.current_url).query)
                        self.assertEqual(mended, {'size': [shown.split('x')[0]], 'gamma': [gamma]})
                driver.get(f'{server.url}?size=300&gamma=2.2')
                wait_for(driver, "return document.getElementById('pattern').dataset.pattern === '300x300'")
                self.assertNotIn('The address asked for', driver.find_element(By.ID, 'status').text)
            finally:
                driver.get('about:blank')


class SaveTest(PageTest):
    """Save PNG writes the native program's pixels with the pattern's description."""

    def test_save_png(self):
        with Server() as server, tempfile.TemporaryDirectory() as downloads:
            driver = chromium(1.5, downloads)
            try:
                open_page(driver, server.url, 300, '2.2')
                driver.find_element(By.ID, 'save-png').click()
                saved = Path(downloads, 'ringtide-300x300-gamma-2.2.png')
                deadline = time.monotonic() + 30
                while not saved.exists() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertTrue(saved.exists(), os.listdir(downloads))
                time.sleep(0.3)
                image = Image.open(saved)
                self.assertEqual((image.mode, image.size), ('L', (300, 300)))
                self.assertEqual(image.tobytes(), native_pattern(300, 300, '2.2'))
                self.assertEqual(image.info.get('Comment'), 'Ringtide ring pattern, 300 x 300 pixels, gamma 2.2')
                # Nothing that would make a viewer change the values.
                chunks = png_chunk_types(saved.read_bytes())
                self.assertEqual([c for c in chunks if c not in ('IDAT',)], ['IHDR', 'tEXt', 'IEND'])
            finally:
                driver.get('about:blank')


def png_chunk_types(data):
    types, at = [], 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], 'big')
        types.append(data[at + 4:at + 8].decode('latin1'))
        at += 12 + length
    return types


class AccessibilityTest(PageTest):
    """Every control has a name and a role in the browser's own accessibility tree."""

    def test_names_and_roles(self):
        with Server() as server:
            driver = chromium(1)
            try:
                open_page(driver, server.url, 256, '1.5')
                nodes = driver.execute_cdp_cmd('Accessibility.getFullAXTree', {})['nodes']
                named = {}
                for node in nodes:
                    if node.get('ignored'):
                        continue
                    role = node.get('role', {}).get('value')
                    name = node.get('name', {}).get('value', '')
                    named.setdefault(role, []).append(name)
                    if role in ('button', 'spinbutton', 'textbox', 'radio', 'checkbox', 'link', 'image', 'img', 'group',
                                'radiogroup', 'combobox', 'slider'):
                        self.assertTrue(name.strip(), f'a {role} without a name')
                self.assertIn('Size, pixels per side', named.get('spinbutton', []))
                self.assertIn('Gamma', named.get('group', []) + named.get('radiogroup', []))
                self.assertEqual(sorted(named.get('radio', [])), sorted(['0.67', '1.0', '1.5', '2.2', 'none']))
                for button in ('Full screen', 'Save PNG', "Screen's size", "Judge this browser's scaler"):
                    self.assertIn(button, named.get('button', []))
                self.assertIn('Ringtide ring pattern, 256 x 256 pixels, gamma 1.5', named.get('image', []) + named.get('img', []))
                headings = named.get('heading', [])
                for heading in ('Ringtide', 'The pattern', 'What to look for', 'Measure a scaled copy'):
                    self.assertIn(heading, headings)
                self.assertIn('status', named)
                # The full-screen key is announced on its button.
                self.assertEqual(driver.find_element(By.ID, 'full-screen').get_attribute('aria-keyshortcuts'), 'F')
                self.assertEqual(driver.execute_script('return document.documentElement.lang'), 'en')
            finally:
                driver.get('about:blank')


class AnalysisTest(PageTest):
    """A chosen image's figures in the page are the command line's `analyze --json`."""

    def test_figures_equal_the_command_line(self):
        with Server() as server, tempfile.TemporaryDirectory() as work:
            source = Path(work, 'pattern.png')
            subprocess.run([RINGTIDE, '--size', '360', '--gamma', '2.2', '--output', source], check=True)
            # Scaled by ImageMagick into PNG (which adds gamma and chromaticity chunks the
            # page must not apply) and into PGM; the description travels in both.
            images = {'scaled.png': ['-resize', '70%'], 'scaled.pgm': ['-resize', '130%'],
                      'ringtide-360x360-gamma-2.2.png': ['-strip', '-filter', 'box', '-resize', '50%']}
            for name, operation in images.items():
                subprocess.run(['/usr/bin/convert', source, *operation, Path(work, name)], check=True)
            driver = chromium(1)
            try:
                open_page(driver, server.url, 64, '1.5')
                for name in images:
                    with self.subTest(image=name):
                        expected = subprocess.run([RINGTIDE, 'analyze', name, '--json'], cwd=work, check=True,
                                                  capture_output=True, text=True).stdout
                        driver.execute_script("document.documentElement.dataset.analysis = ''")
                        driver.find_element(By.ID, 'image-file').send_keys(str(Path(work, name)))
                        wait_for(driver, "return ['done', 'failed'].includes(document.documentElement.dataset.analysis)",
                                 timeout=60)
                        status = driver.find_element(By.ID, 'analysis-status').text
                        self.assertEqual(driver.execute_script('return document.documentElement.dataset.analysis'), 'done',
                                         status)
                        shown = driver.execute_script("return document.getElementById('analysis-json').textContent")
                        self.assertEqual(json.loads(shown), json.loads(expected))
                        self.assertEqual(shown, expected)
                        # The report page is drawn, and the JSON is offered under the image's name.
                        self.assertTrue(wait_for(driver, "const i = document.getElementById('report-page');"
                                                         "return i.complete && i.naturalWidth > 0"))
                        link = driver.find_element(By.ID, 'download-json')
                        self.assertEqual(link.get_attribute('download'), name.rsplit('.', 1)[0] + '-analysis.json')
                # Not the pattern: the reason is shown and nothing is made up.
                Path(work, 'grey.pgm').write_bytes(b'P5\n64 64\n255\n' + bytes([128]) * 64 * 64)
                driver.find_element(By.ID, 'image-file').send_keys(str(Path(work, 'grey.pgm')))
                wait_for(driver, "return document.documentElement.dataset.analysis === 'failed'", timeout=60)
                self.assertTrue(driver.find_element(By.ID, 'analysis-status').text.startswith('grey.pgm: '))
                # The last image's report does not stay under the refusal.
                self.assertFalse(driver.find_element(By.ID, 'analysis-results').is_displayed())
                self.assertEqual(driver.execute_script("return document.getElementById('analysis-json').textContent"), '')
            finally:
                driver.get('about:blank')


class BrowserScalerTest(PageTest):
    """The browser's own scalers are measured, each row with its figures."""

    def test_judge_the_browser(self):
        with Server() as server:
            driver = chromium(1)
            try:
                open_page(driver, server.url, 64, '1.5')
                driver.find_element(By.ID, 'judge-browser').click()
                wait_for(driver, "return document.documentElement.dataset.judge === 'done'", timeout=120)
                rows = driver.execute_script(
                    "return [...document.querySelectorAll('#scaler-table tbody tr')]"
                    ".map(r => [...r.cells].map(c => c.textContent))")
                self.assertEqual(len(rows), 10)
                for name, scale, mtf50, alias, averages in rows:
                    with self.subTest(scaler=name, scale=scale):
                        self.assertIn(averages, ('linear light', 'gamma-encoded values', 'undetermined'))
                        # An enlargement folds nothing back: said as the command line says it, not as 0.
                        if scale.endswith('870'):
                            self.assertEqual(alias, 'no false rings possible')
                        else:
                            self.assertGreaterEqual(float(alias), 0)
                # One line in plain words per scaler.
                summaries = driver.execute_script(
                    "return [...document.querySelectorAll('#scaler-summary li')].map(i => i.textContent)")
                self.assertEqual([s.split(':')[0] for s in summaries], [r[0] for r in rows if r[1].endswith('307')])
                self.assertTrue(all(len(s) > len(s.split(':')[0]) + 10 for s in summaries), summaries)
                # Judged at 2.2 as the command line's judge, though the page shows 1.5.
                self.assertIn('at gamma 2.2', driver.find_element(By.ID, 'analysis-status').text)
                reduced = {r[0]: r for r in rows if r[1].endswith('307')}
                # Without smoothing the browser picks pixels: the strongest false rings of all,
                # and no blending to judge its working space by.
                nearest = reduced['drawImage, smoothing off']
                self.assertEqual(nearest[4], 'undetermined')
                self.assertGreater(float(nearest[3]), max(float(r[3]) for n, r in reduced.items() if n != nearest[0]))
                # Smoothing blends the rings, in the canvas's gamma-encoded values.
                self.assertEqual(reduced['drawImage, smoothing high'][4], 'gamma-encoded values')
                self.assertLess(float(reduced['drawImage, smoothing high'][2]), 0.5)
            finally:
                driver.get('about:blank')


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    WEB_DIR = str(Path(sys.argv[1]).resolve())
    RINGTIDE = str(Path(sys.argv[2]).resolve())
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
