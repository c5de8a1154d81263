"""The page in a real Chromium: its controls clicked and typed, the output
they give compared bit for bit with modhost, the data file kept, downloaded
and uploaded, the queue's slots, and a clean load under the page's CSP."""
import base64
import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from page_support import chromium, modhost_run, serve, site_dir, wait_for  # noqa: E402
from support.compare import assert_same_bits  # noqa: E402

FRAMES = 48000
RATE = 48000
# The queue's file as the module writes it: write index 2, slots 1 to 4.
QUEUE_FILE = b'2, 10.000000, 20.000000, 30.000000, 40.000000\r\n'


def parse_queue(data):
    """The numbers of a queue file as the module writes it."""
    return [float(t) for t in data.decode().replace(',', ' ').split()]


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._serve = serve(site_dir())
        cls.url = cls._serve.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls._serve.__exit__(None, None, None)

    def open(self, driver, query='?test'):
        driver.get(self.url + query)
        self.call(driver, 'while (!window.sePage) await new Promise((r) => setTimeout(r, 20));'
                          'return window.sePage.ready.then(() => true)')

    def call(self, driver, body):
        """Runs `body` (JS returning a promise or value) and answers its
        result; a rejection fails the test with its message."""
        result = driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            f'(async () => {{ {body} }})().then((v) => done({{ ok: v }}), (e) => done({{ error: String(e && e.stack || e) }}));')
        if 'error' in result:
            self.fail(result['error'])
        return result['ok']

    def pin(self, driver, name):
        return self.call(driver, f'return window.sePage.description.pins.find((p) => p.name === {name!r}).index')

    def choose(self, driver, name):
        Select(driver.find_element(By.ID, 'module-select')).select_by_visible_text(name)
        self.call(driver, 'return window.sePage.idle().then(() => true)')

    def type_into(self, element, text):
        element.clear()
        element.send_keys(text + Keys.ENTER)

    def act(self, driver, kind, pin_name, value):
        control = driver.find_element(By.ID, f'pin-{self.pin(driver, pin_name)}')
        if kind == 'type':
            self.type_into(control, value)
        elif kind == 'select':
            Select(control).select_by_visible_text(value)
        elif kind == 'click':
            control.click()
        elif kind == 'slider start':
            driver.find_element(By.ID, f'pin-{self.pin(driver, pin_name)}-slider').send_keys(Keys.HOME)

    def patch(self, driver, patch):
        for name, source in patch.items():
            Select(driver.find_element(By.ID, f'patch-{self.pin(driver, name)}')).select_by_value(source)

    def upload(self, driver, data, tmp):
        path = Path(tmp) / 'upload.txt'
        path.write_bytes(data)
        driver.find_element(By.ID, 'upload').send_keys(str(path))

    def messages(self, driver):
        return [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#messages li')]

    def render(self, driver):
        return self.call(driver, f'return window.sePage.renderOffline({FRAMES})')

    def reference(self, driver, module, pins, rendered, tmp):
        """modhost's output for `pins` with the page's inputs of `rendered`
        and its files from before the render."""
        description = self.call(driver, 'return window.sePage.description')
        by_index = {p['index']: p for p in description['pins']}
        patch = rendered['patch']
        inputs = {by_index[int(i)]['name']: base64.b64decode(b64)
                  for i, b64 in rendered['inputs'].items() if patch.get(i, 'none') != 'none'}
        files = {n.lstrip('/'): base64.b64decode(b) for n, b in rendered['filesBefore'].items()}
        raw, _ = modhost_run(module, RATE, FRAMES, pins, inputs, len(description['pins']), files, tmp)
        return raw

    # Each case: the module, its patch, a change made with the page's own
    # controls, the same change as modhost's pins, and a data file first.
    CASES = [
        ('ZR Rukel', 'Module', {'Input': 'sine', 'Next': 'clock'}, ('type', 'Queue Length', '3'),
         {'Queue Length': 3}, None),
        ('ZR Rukel', 'Module', {'Input': 'sine', 'Next': 'clock'}, ('select', 'Clear', 'Yes'),
         {'Clear': 'Yes'}, QUEUE_FILE),
        ('Steps', 'Steps', {'Clock': 'clock', 'Step': 'random', 'Step 2': 'ramp', 'Step 3': 'sine'},
         ('select', 'Order', 'Ping-pong'), {'Order': 'Ping-pong'}, None),
        ('Steps', 'Steps', {'Clock': 'clock', 'Step': 'random', 'Step 2': 'ramp', 'Step 3': 'sine'},
         ('click', 'Hold', None), {'Hold': True}, None),
        ('Gain', 'Gain', {'Input': 'sine'}, ('type', 'Level', '0.25'), {'Level': 0.25}, None),
        ('Gain', 'Gain', {'Input': 'sine'}, ('slider start', 'Level', None), {'Level': 0.0}, None),
    ]

    def test_controls_change_the_output_as_modhost_pins_do(self):
        for title, module, patch, action, pins, data in self.CASES:
            with self.subTest(module=module, action=action), chromium() as driver, \
                    tempfile.TemporaryDirectory() as tmp:
                self.open(driver)
                self.choose(driver, title)
                self.patch(driver, patch)
                self.type_into(driver.find_element(By.ID, 'source-clock-rate'), '10')
                if data is not None:
                    self.upload(driver, data, tmp)
                    wait_for(lambda: self.call(driver, 'return !!window.sePage.files["/RukelData.txt"]'),
                             what='the uploaded file in the store')
                before = self.render(driver)
                before_out = self.output(before)
                assert_same_bits(self, self.reference(driver, module, {}, before, Path(tmp) / 'before'),
                                 before_out, 'the output before the change')
                self.act(driver, *action)
                after = self.render(driver)
                self.assertEqual(after['inputs'], before['inputs'])
                self.assertTrue(self.output(after) != before_out, 'the change made no difference to the output')
                assert_same_bits(self, self.reference(driver, module, pins, after, Path(tmp) / 'after'),
                                 self.output(after), 'the output after the change')

    @staticmethod
    def output(rendered):
        """The one audio output's samples (each module here has one)."""
        (samples,) = rendered['outputs'].values()
        return base64.b64decode(samples)

    def file_b64(self, driver, where):
        """The data file as base64: `where` is 'page' (what the page last
        got from the module), 'stored' (the browser's storage) or 'saved'
        (the module asked to save now)."""
        get = {
            'page': 'window.sePage.files',
            'stored': 'await window.sePage.storedFiles()',
            'saved': '(await window.sePage.node.requestSave()).files',
        }[where]
        return self.call(driver, f'const f = ({get})["/RukelData.txt"];'
                                 'return f ? btoa(String.fromCharCode(...f)) : null')

    def queue_view(self, driver):
        """The queue's slots as the page shows them, read at one moment (the
        view is redrawn a few times a second)."""
        return driver.execute_script("""
            const box = document.getElementById('queue'), slots = [...box.querySelectorAll('.slot')];
            const marked = (c) => slots.filter((s) => s.classList.contains(c)).map((s) => s.dataset.index);
            return { write: box.dataset.write ?? null, read: box.dataset.read ?? null,
                     values: slots.map((s) => Number(s.dataset.value)), W: marked('write'), R: marked('read') };""")

    def start(self, driver):
        driver.find_element(By.ID, 'start').click()
        wait_for(lambda: driver.find_element(By.TAG_NAME, 'body').get_attribute('data-running') == 'yes',
                 what='the sound to start')

    def test_data_file_kept_downloaded_and_uploaded_with_its_bytes(self):
        expected = base64.b64encode(QUEUE_FILE).decode()
        shown = {'write': '2', 'read': '3', 'values': [1.0, 2.0, 3.0, 4.0], 'W': ['2'], 'R': ['3']}
        with tempfile.TemporaryDirectory() as tmp:
            downloads = Path(tmp) / 'downloads'
            downloads.mkdir()
            with chromium(download_dir=downloads) as driver:
                self.open(driver)
                self.choose(driver, 'ZR Rukel')
                self.act(driver, 'type', 'Queue Length', '4')
                self.patch(driver, {'Input': 'sine', 'Next': 'none'})  # no steps: the queue holds still
                self.start(driver)
                self.upload(driver, QUEUE_FILE, tmp)
                # The running module loaded the upload: its slots and markers on the page.
                wait_for(lambda: self.queue_view(driver) == shown, what='the uploaded queue on the page')
                self.assertEqual(self.file_b64(driver, 'saved'), expected)
                wait_for(lambda: self.file_b64(driver, 'stored') == expected, what='the file in storage')

                driver.find_element(By.ID, 'download').click()
                target = downloads / 'RukelData.txt'
                wait_for(lambda: target.exists() and not list(downloads.glob('*.crdownload')), what='the download')
                self.assertEqual(target.read_bytes(), QUEUE_FILE)

                # A reload finds the file (and the settings) in storage; the
                # module loads it again.
                self.open(driver)
                self.assertEqual(self.file_b64(driver, 'page'), expected)
                self.assertEqual(self.queue_view(driver), shown)
                self.start(driver)
                wait_for(lambda: self.queue_view(driver) == shown, what='the reloaded queue')
                self.assertEqual(self.file_b64(driver, 'saved'), expected)

    def test_storage_follows_the_module_with_the_view_away(self):
        # With the queue's view scrolled out of sight the page still asks the
        # module to save now and then: the storage gets the stepped queue.
        with chromium() as driver:
            self.open(driver)
            self.choose(driver, 'ZR Rukel')
            self.patch(driver, {'Input': 'ramp', 'Next': 'clock'})
            driver.set_window_size(1280, 400)
            self.start(driver)
            self.assertFalse(self.call(driver, 'const r = document.getElementById("queue-box").getBoundingClientRect();'
                                               'return r.top < innerHeight && r.bottom > 0'))
            stored = wait_for(lambda: self.file_b64(driver, 'stored'), timeout=10, what='a file in storage')
            self.assertTrue(any(v != 0 for v in parse_queue(base64.b64decode(stored))[1:]))

    def test_queue_view_follows_steps_and_clear(self):
        with chromium() as driver:
            self.open(driver)
            self.choose(driver, 'ZR Rukel')
            self.act(driver, 'type', 'Queue Length', '5')
            self.patch(driver, {'Input': 'ramp', 'Next': 'clock'})
            # 6 steps a second against 4 views: the marker seen at new slots
            self.type_into(driver.find_element(By.ID, 'source-clock-rate'), '6')
            self.start(driver)
            seen = set()
            end = time.monotonic() + 20
            while len(seen) < 3 and time.monotonic() < end:
                q = self.queue_view(driver)
                if q['write'] is not None:
                    w = int(q['write'])
                    self.assertEqual(int(q['read']), (w + 1) % 5)
                    self.assertEqual((q['W'], q['R']), ([str(w)], [str((w + 1) % 5)]))
                    self.assertEqual(len(q['values']), 5)
                    seen.add(w)
                time.sleep(0.05)
            self.assertGreaterEqual(len(seen), 3, 'the write marker does not move with the clock')
            self.assertTrue(any(v != 0 for v in self.queue_view(driver)['values']))
            self.patch(driver, {'Next': 'none'})
            self.act(driver, 'select', 'Clear', 'Yes')
            wait_for(lambda: self.queue_view(driver)['values'] == [0.0] * 5, what='the cleared slots')


    def test_each_module_plays_as_its_web_audio_module(self):
        # The live node and the offline render's are the module's WAM (the
        # SDK's WamNode, with the identifier of its descriptor.json); a module
        # switch closes and destroys the old WAM's node.
        with chromium() as driver:
            self.open(driver)
            self.start(driver)
            self.call(driver, 'window.seOld = null; return true')
            for title, module in (('ZR Rukel', 'Module'), ('Gain', 'Gain'), ('Steps', 'Steps')):
                with self.subTest(module=module):
                    self.choose(driver, title)
                    seen = self.call(driver, f"""
                        const {{ default: WamNode }} = await import(new URL('sdk/src/WamNode.js', document.baseURI).href);
                        const descriptor = await (await fetch('modules/{module}/descriptor.json')).json();
                        const page = window.sePage, old = window.seOld;
                        window.seOld = page.node;
                        return {{ wamNode: page.node instanceof WamNode, audioNode: page.wam?.audioNode === page.node,
                                  id: page.wam?.moduleId ?? null, identifier: descriptor.identifier,
                                  oldDestroyed: old ? old._destroyed === true : null,
                                  offline: (await page.renderOffline(128)).moduleId }};""")
                    self.assertEqual(seen['id'], seen['identifier'])
                    self.assertEqual(seen['offline'], seen['identifier'])
                    self.assertTrue(seen['wamNode'] and seen['audioNode'], seen)
                    if module != 'Module':
                        self.assertTrue(seen['oldDestroyed'], 'the old WAM\'s node is not destroyed')
            self.assertEqual([m for m in self.messages(driver) if 'Web Audio Module' in m], [])

    def test_page_loads_clean_under_its_policy_and_runs(self):
        # The plain page and the test page: no console error (a CSP refusal
        # is one), nothing from another origin, sound and scope running.
        for query in ('', '?test'):
            with self.subTest(query=query), chromium() as driver:
                self.open(driver, query)
                self.choose(driver, 'Gain')
                self.patch(driver, {'Input': 'sine'})
                self.type_into(driver.find_element(By.ID, 'source-sine-frequency'), '5')
                self.start(driver)
                wait_for(lambda: min(self.scope_lanes(driver)) > 200, what='both scope traces')
                origins = self.call(driver, 'return performance.getEntriesByType("resource")'
                                            '.map((e) => new URL(e.name).origin)')
                self.assertEqual(set(origins) - {self.url.rstrip('/')}, set())
                problems = [e for e in driver.get_log('browser') if e['level'] == 'SEVERE'
                            or 'Content Security Policy' in e['message'] or 'Content-Security-Policy' in e['message']]
                self.assertEqual(problems, [])

    def scope_lanes(self, driver):
        """Per lane of a two-lane scope (Input, Output): the pixels of a
        waveform, trace colours away from the lane's centre line and below
        its label."""
        return self.call(driver, """
                    const c = document.getElementById('scope'), g = c.getContext('2d');
                    const d = g.getImageData(0, 0, c.width, c.height).data, lane = c.height / 2, count = [0, 0];
                    for (let y = 0; y < c.height; ++y) {
                      const k = y < lane ? 0 : 1, top = k * lane;
                      if (y < top + 20 || Math.abs(y - (top + lane / 2)) < 10) continue;
                      for (let x = 0; x < c.width; ++x) {
                        const i = (y * c.width + x) * 4;
                        if (Math.abs(d[i] - d[i + 2]) > 80) count[k]++;  // blue or red, not grey
                      }
                    }
                    return count;""")

    def test_microphone_only_on_request(self):
        fake = ('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream')
        with chromium(flags=fake) as driver:
            self.open(driver)
            self.choose(driver, 'Gain')
            mic = driver.find_element(By.CSS_SELECTOR, f'#patch-{self.pin(driver, "Input")} option[value="mic"]')
            self.assertFalse(mic.is_enabled())
            self.assertFalse(self.call(driver, 'return window.sePage.microphone'))
            driver.find_element(By.ID, 'mic').click()
            wait_for(mic.is_enabled, what='the microphone allowed')
            self.assertTrue(self.call(driver, 'return window.sePage.microphone'))
            self.patch(driver, {'Input': 'mic'})
            self.start(driver)
            wait_for(lambda: min(self.scope_lanes(driver)) > 200, what='the microphone on the scope')

    def test_module_reports_shown_in_words(self):
        # A File Name in no folder of the store gives a file the module
        # cannot read: an error; the others are warnings.
        cases = [
            ('no/such/folder/RukelData.txt',
             'could not read /no/such/folder/RukelData.txt: No such file or directory', 'error'),
            ('', 'the File Name is empty', 'warning'),
            ('d' * 400 + '.txt', 'the File Name is kept to its first 299 bytes', 'warning'),
        ]
        for file_name, words, severity in cases:
            with self.subTest(file_name=file_name[:16]), chromium() as driver:
                self.open(driver)
                self.choose(driver, 'ZR Rukel')
                self.start(driver)
                self.act(driver, 'type', 'File Name', file_name)
                shown = lambda: [li.get_attribute('data-severity')
                                 for li in driver.find_elements(By.CSS_SELECTOR, '#messages li') if words in li.text]
                self.assertEqual(wait_for(shown, what="the module's report on the page"), [severity])

    def test_works_offline_once_loaded(self):
        # The first visit installs the service worker; with the server gone,
        # a reload still gets the page, the engine and a module from it.
        with chromium() as driver:
            with serve(site_dir()) as url:
                driver.get(url + '?test')
                self.call(driver, 'while (!window.sePage) await new Promise((r) => setTimeout(r, 20));'
                                  'await window.sePage.ready;'
                                  'await navigator.serviceWorker.ready; return true')
                online = self.reference_free_render(driver)
            driver.get(url)
            self.call(driver, 'while (!window.sePage) await new Promise((r) => setTimeout(r, 20));'
                              'return window.sePage.ready.then(() => true)')
            offline = self.reference_free_render(driver)
            self.assertIsNotNone(online[0], 'the module did not play as its WAM')
            self.assertEqual(offline, online)

    def reference_free_render(self, driver):
        """The WAM's moduleId (None on the engine alone) and the output."""
        self.choose(driver, 'Gain')
        self.patch(driver, {'Input': 'sine'})
        rendered = self.render(driver)
        return rendered['moduleId'], self.output(rendered)


if __name__ == '__main__':
    unittest.main()
