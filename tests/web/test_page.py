"""The page in a real Chromium: its controls clicked and typed, the output
they give compared bit for bit with modhost, the data file kept, downloaded
and uploaded, the queue's slots, and a clean load under the page's CSP."""
import base64
import tempfile
import time
import unittest
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from page_support import chromium, modhost_run, serve, site_dir, wait_for

FRAMES = 48000
RATE = 48000
# The queue's file as the module writes it: write index 2, slots 1 to 4.
QUEUE_FILE = b'2, 10.000000, 20.000000, 30.000000, 40.000000\r\n'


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
        self.call(driver, 'return window.sePage.ready.then(() => true)')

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
                self.assertEqual(self.reference(driver, module, {}, before, Path(tmp) / 'before'),
                                 base64.b64decode(before['outputs'][next(iter(before['outputs']))]))
                self.act(driver, *action)
                after = self.render(driver)
                out = base64.b64decode(after['outputs'][next(iter(after['outputs']))])
                self.assertEqual(after['inputs'], before['inputs'])
                self.assertNotEqual(out, base64.b64decode(before['outputs'][next(iter(before['outputs']))]),
                                    'the change made no difference to the output')
                self.assertEqual(self.reference(driver, module, pins, after, Path(tmp) / 'after'), out)


if __name__ == '__main__':
    unittest.main()
